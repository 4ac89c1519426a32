#pragma once
// Menu models for GTK and the actions their items point at. The actions live
// in an action group of our own that every window inserts under "talmo",
// never in the application's action map: GtkApplication exports that map (and
// each GtkApplicationWindow's) on the session bus, where any process of the
// user could activate them. Internal to the GTK backend.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

class GtkApp;
class GtkMenus;

// A menu model and the per-item actions it uses (a check item's state, an
// About item's panel); an item's action goes with the last model using it.
class RenderedMenu {
 public:
  RenderedMenu(GtkMenus& owner, GObjectPtr<GMenu> model)
      : owner_(owner), model_(std::move(model)) {}
  ~RenderedMenu();
  RenderedMenu(const RenderedMenu&) = delete;
  GMenuModel* model() const { return G_MENU_MODEL(model_.get()); }

 private:
  friend class GtkMenus;
  GtkMenus& owner_;
  GObjectPtr<GMenu> model_;
  std::vector<std::string> item_actions_;
};

// GtkPopoverMenuBar ignores the action of a top-level submenu, so a disabled
// one would still open: its item is greyed out by hand whenever the bar's model changes.
void follow_disabled_submenus(GtkPopoverMenuBar* bar);

class GtkMenus {
 public:
  static constexpr const char* kPrefix = "talmo";

  explicit GtkMenus(GtkApp& app);
  ~GtkMenus();

  // The group every window inserts under kPrefix.
  GActionGroup* actions() const { return G_ACTION_GROUP(actions_.get()); }
  // Editing keys each window binds after its web view (see fill).
  GListModel* page_first_shortcuts() const { return G_LIST_MODEL(page_first_shortcuts_.get()); }
  // The application's menu bar; null until one is set.
  GMenuModel* menubar() const { return menubar_ ? menubar_->model() : nullptr; }

  void set_menubar(const std::vector<MenuEntry>& entries, MenuDelegate& delegate);
  std::shared_ptr<RenderedMenu> render(const std::vector<MenuEntry>& entries);

 private:
  friend class RenderedMenu;
  using Uses = std::vector<std::string>;  // the per-item actions one model uses

  void fill(Uses& uses, GMenu* menu, const std::vector<MenuEntry>& entries);
  // The detailed action name an item points at.
  std::string action_of(Uses& uses, const MenuEntry& entry);
  void bind_key(const MenuEntry& entry, const std::string& accelerator,
                const std::string& detailed);
  // The stateless action shared by every item of its kind, created on first
  // use; custom items' carries the item id as its target. Returns its full name.
  std::string add_shared_action(MenuAction action);
  // The one action that is always off (a target names the item); returns its full name.
  std::string add_disabled_action();
  // The per-item action `name`, created on first use; `created` says whether it was.
  GSimpleAction* use_item_action(Uses& uses, const std::string& name, GVariant* state,
                                 bool& created);
  void release(const Uses& uses);
  void post_menu_action(MenuAction action, const std::string& id);

  GtkApp& app_;
  MenuDelegate* delegate_ = nullptr;
  GObjectPtr<GSimpleActionGroup> actions_;
  std::map<std::string, int> item_action_users_;
  std::shared_ptr<RenderedMenu> menubar_;
  std::vector<std::string> accel_actions_;  // actions the current menus gave keys
  GObjectPtr<GListStore> page_first_shortcuts_;
};

}  // namespace talmo::platform::gtk
