#pragma once
// The application menu as plain data: menus hold ordered items, submenus hold
// items in turn. The platform layer renders a converted copy of it; menu
// commands from pages change it. Used on the main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_thread.h"
#include "base/result.h"
#include "host/accelerator.h"

namespace talmo {

// Fixed ids by which the shell finds these two submenus again when it installs a menu.
inline constexpr std::string_view kWindowSubmenuId = "__WINDOW_SUBMENU__";
inline constexpr std::string_view kHelpSubmenuId = "__HELP_SUBMENU__";

// A fresh process-wide unique id: the next decimal number.
std::string next_menu_id();

// Labels mark a mnemonic letter with "&"; "&&" stands for a literal "&".
std::string strip_mnemonics(std::string_view label);

// The standard commands that the platform carries out by itself.
enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
  BringAllToFront,
};

// The default label, with mnemonic marks; Hide, Quit and About name the application.
std::string predefined_label(Predefined command, std::string_view app_name);
std::optional<Shortcut> predefined_shortcut(Predefined command);
// The platform action that choosing the command runs. None for Separator and
// Services (not actions) and for the commands this desktop has no equivalent
// of (Show All, Bring All to Front).
std::optional<platform::MenuAction> predefined_action(Predefined command);

struct AboutIcon {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::string> copyright;
  std::optional<std::string> credits;
  std::optional<AboutIcon> icon;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments;
  std::optional<std::string> license;
  std::optional<std::string> website;
};

class MenuItem;
using MenuItemPtr = std::shared_ptr<MenuItem>;

// The ordered items of a menu or a submenu. An item may sit in several lists.
class MenuItemList {
 public:
  const std::vector<MenuItemPtr>& items() const { return items_; }
  Result<void> append(MenuItemPtr item);
  Result<void> prepend(MenuItemPtr item);
  // position == size appends.
  Result<void> insert(MenuItemPtr item, size_t position);
  // Removes the first occurrence of the item; false if it is not a direct child.
  bool remove(const MenuItemPtr& item);
  // Null when the position is out of range.
  MenuItemPtr remove_at(size_t position);
  // Depth first, through nested submenus.
  MenuItemPtr find(std::string_view id) const;

 protected:
  explicit MenuItemList(const MenuItem* owner) : owner_(owner) {}

 private:
  friend class MenuItem;
  bool contains(const MenuItem* item) const;

  const MenuItem* owner_;  // the submenu these items belong to; null for a menu
  std::vector<MenuItemPtr> items_;
};

class MenuItem {
 public:
  enum class Kind { Submenu, Predefined, Normal, Check };

  static MenuItemPtr submenu(std::string text, bool enabled = true);
  static MenuItemPtr submenu_with_id(std::string id, std::string text, bool enabled = true);
  static MenuItemPtr predefined(Predefined command, std::string_view app_name = {},
                                std::optional<AboutMetadata> about = std::nullopt);
  static MenuItemPtr normal(std::string text, bool enabled = true,
                            std::optional<Shortcut> shortcut = std::nullopt);
  static MenuItemPtr check(std::string text, bool enabled, bool checked,
                           std::optional<Shortcut> shortcut = std::nullopt);

  Kind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  // The text with its mnemonic marks; label() is what is shown.
  const std::string& text() const { return text_; }
  void set_text(std::string text) {
    TALMO_ASSERT_MAIN_THREAD();
    text_ = std::move(text);
  }
  std::string label() const { return strip_mnemonics(text_); }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) {
    TALMO_ASSERT_MAIN_THREAD();
    enabled_ = enabled;
  }
  // Check items only; other kinds are never checked.
  bool checked() const { return kind_ == Kind::Check && checked_; }
  void set_checked(bool checked) {
    TALMO_ASSERT_MAIN_THREAD();
    checked_ = checked;
  }
  const std::optional<Shortcut>& shortcut() const { return shortcut_; }
  void set_shortcut(std::optional<Shortcut> shortcut) {
    TALMO_ASSERT_MAIN_THREAD();
    shortcut_ = std::move(shortcut);
  }
  // Predefined items only.
  Predefined command() const { return command_; }
  // The About item only.
  const std::optional<AboutMetadata>& about() const { return about_; }
  // Submenus only.
  MenuItemList& children() { return *children_; }
  const MenuItemList& children() const { return *children_; }

 private:
  MenuItem(Kind kind, std::string id, std::string text, bool enabled);

  Kind kind_;
  std::string id_;
  std::string text_;
  bool enabled_;
  bool checked_ = false;
  std::optional<Shortcut> shortcut_;
  Predefined command_ = Predefined::Separator;
  std::optional<AboutMetadata> about_;
  std::unique_ptr<MenuItemList> children_;
};

// A whole menu, such as the menu bar.
class MenuModel : public MenuItemList {
 public:
  MenuModel() : MenuItemList(nullptr), id_(next_menu_id()) {}
  MenuModel(MenuModel&&) = default;
  MenuModel& operator=(MenuModel&&) = default;

  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

}  // namespace talmo
