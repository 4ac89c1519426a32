/*
 * Holds the tree of menu items and the fixed table behind the predefined commands. The factories
 * of MenuItem create items, and MenuItemList arranges them through shared pointers, so an item
 * lives as long as any list or caller holds it. Both ways of adding at an end go through insert,
 * which alone guards against cycles; the recursive searches, and the conversion for the platform,
 * rely on that to come to an end. Changes and id searches assert the main thread, since the lists
 * have no lock.
 */
#include "host/menu_model.h"

#include <atomic>
#include <iterator>

namespace talmo {
namespace {

// One row per Predefined value; a command without an action has no platform equivalent to run.
struct PredefinedEntry {
  std::string_view text;  // "{}" stands for the application name
  std::optional<Shortcut> shortcut;
  std::optional<platform::MenuAction> action;
};

// The flags after the key are shift, control and alt, in that order: command_key('f', false, true)
// is Control+Command+F.
Shortcut command_key(char key, bool shift = false, bool control = false, bool alt = false) {
  return Shortcut{.shift = shift, .control = control, .alt = alt, .super = true, .key = key};
}

const PredefinedEntry& entry(Predefined command) {
  // In the order of the enumeration.
  using A = platform::MenuAction;
  static const PredefinedEntry kEntries[] = {
      {"", std::nullopt, std::nullopt},                                       // Separator
      {"&Copy", command_key('c'), A::Copy},                                   // Copy
      {"Cu&t", command_key('x'), A::Cut},                                     // Cut
      {"&Paste", command_key('v'), A::Paste},                                 // Paste
      {"Select &All", command_key('a'), A::SelectAll},                        // SelectAll
      {"&Undo", command_key('z'), A::Undo},                                   // Undo
      {"&Redo", command_key('z', true), A::Redo},                             // Redo
      {"&Minimize", command_key('m'), A::Minimize},                           // Minimize
      {"&Zoom", std::nullopt, A::Zoom},                                       // Maximize
      {"Toggle &Full Screen", command_key('f', false, true), A::Fullscreen},  // Fullscreen
      {"&Hide {}", command_key('h'), A::Hide},                                // Hide
      {"Hide &Others", command_key('h', false, false, true), A::HideOthers},  // HideOthers
      {"Show &All", std::nullopt, std::nullopt},                              // ShowAll
      {"C&lose Window", command_key('w'), A::CloseWindow},                    // CloseWindow
      {"&Quit {}", command_key('q'), A::Quit},                                // Quit
      {"&About {}", std::nullopt, A::About},                                  // About
      {"&Services", std::nullopt, std::nullopt},                              // Services
      {"&Bring All to Front", std::nullopt, std::nullopt},                    // BringAllToFront
  };
  // This compares only the number of rows, so it catches a missing row but not two swapped ones.
  // It also relies on BringAllToFront staying the last enumerator.
  static_assert(std::size(kEntries) == static_cast<size_t>(Predefined::BringAllToFront) + 1);
  return kEntries[static_cast<size_t>(command)];
}

// Trims spaces only; a text of nothing but spaces becomes empty.
std::string_view trim_spaces(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::string next_menu_id() {
  // Relaxed order is enough, because the ids need only differ and no other data is published
  // through the counter. The first id is "0".
  static std::atomic<uint64_t> counter = 0;
  return std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// Reads left to right and takes "&&" as a pair, so "Cu&t" gives "Cut" and "&&&File" gives "&File".
// A single "&" at the end is dropped.
std::string strip_mnemonics(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string predefined_label(Predefined command, std::string_view app_name) {
  std::string_view text = entry(command).text;
  // The slot is located before the name goes in, so a "{}" inside the name stays as it is.
  size_t slot = text.find("{}");
  if (slot == std::string_view::npos) return std::string(text);
  // The name is shown as it is, so its own ampersands must not become marks.
  std::string name;
  // With the name "R&D", Quit becomes "&Quit R&&D", which strip_mnemonics later turns into "Quit
  // R&D".
  for (char c : app_name) name += c == '&' ? "&&" : std::string(1, c);
  std::string formatted =
      std::string(text.substr(0, slot)) + name + std::string(text.substr(slot + 2));
  // An empty name would leave "&Quit " with a space at its end.
  return std::string(trim_spaces(formatted));
}

std::optional<Shortcut> predefined_shortcut(Predefined command) {
  return entry(command).shortcut;
}

std::optional<platform::MenuAction> predefined_action(Predefined command) {
  return entry(command).action;
}

// ---- MenuItemList ----------------------------------------------------------

Result<void> MenuItemList::append(MenuItemPtr item) {
  return insert(std::move(item), items_.size());
}

Result<void> MenuItemList::prepend(MenuItemPtr item) {
  return insert(std::move(item), 0);
}

// Checks everything before touching the list, so a failed call leaves it unchanged. The cycle
// check looks downward from the new item: if A holds B, putting A into B fails because A's
// children contain B, the owner of this list. A menu has no owner and cannot be put into an item,
// so it skips that check. The same item may be added twice.
Result<void> MenuItemList::insert(MenuItemPtr item, size_t position) {
  TALMO_ASSERT_MAIN_THREAD();
  if (!item) return fail("no menu item given");
  if (position > items_.size())
    return fail("position " + std::to_string(position) + " is out of range for a menu of " +
                std::to_string(items_.size()) + " items");
  // A submenu inside itself would make the tree endless.
  if (owner_ && item->kind() == MenuItem::Kind::Submenu &&
      (item.get() == owner_ || item->children().contains(owner_)))
    return fail("a submenu cannot contain itself");
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return {};
}

// Compares pointers, not ids, and looks at this level only; other lists that hold the item keep
// it.
bool MenuItemList::remove(const MenuItemPtr& item) {
  TALMO_ASSERT_MAIN_THREAD();
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (*it == item) {
      items_.erase(it);
      return true;
    }
  return false;
}

MenuItemPtr MenuItemList::remove_at(size_t position) {
  TALMO_ASSERT_MAIN_THREAD();
  if (position >= items_.size()) return nullptr;
  // Moved out before the erase, so the caller receives the reference that the list held.
  MenuItemPtr item = std::move(items_[position]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

// An item is tested before its children, and a submenu's whole content before its next sibling.
// Where ids repeat, the first match in that order wins.
MenuItemPtr MenuItemList::find(std::string_view id) const {
  TALMO_ASSERT_MAIN_THREAD();
  for (const auto& item : items_) {
    if (item->id() == id) return item;
    if (item->kind() == MenuItem::Kind::Submenu)
      if (auto found = item->children().find(id)) return found;
  }
  return nullptr;
}

// Searches by identity through all nested levels; insert uses it to detect cycles.
bool MenuItemList::contains(const MenuItem* target) const {
  for (const auto& item : items_) {
    if (item.get() == target) return true;
    if (item->kind() == MenuItem::Kind::Submenu && item->children().contains(target)) return true;
  }
  return false;
}

// ---- MenuItem ----------------------------------------------------------------

MenuItem::MenuItem(Kind kind, std::string id, std::string text, bool enabled)
    : kind_(kind), id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {
  TALMO_ASSERT_MAIN_THREAD();
  // Only submenus get a list, so children() must not be called on other kinds. The list's
  // constructor is protected, which std::make_unique could not reach; MenuItem can as a friend.
  // The list keeps a plain pointer back to this item, which owns it and therefore outlives it.
  if (kind_ == Kind::Submenu) children_.reset(new MenuItemList(this));
}

MenuItemPtr MenuItem::submenu(std::string text, bool enabled) {
  return submenu_with_id(next_menu_id(), std::move(text), enabled);
}

// The id is taken as given, without a check for duplicates. The ids from next_menu_id are plain
// decimal numbers, so they cannot clash with the fixed submenu ids.
MenuItemPtr MenuItem::submenu_with_id(std::string id, std::string text, bool enabled) {
  return MenuItemPtr(new MenuItem(Kind::Submenu, std::move(id), std::move(text), enabled));
}

MenuItemPtr MenuItem::predefined(Predefined command, std::string_view app_name,
                                 std::optional<AboutMetadata> about) {
  MenuItemPtr item(
      new MenuItem(Kind::Predefined, next_menu_id(), predefined_label(command, app_name), true));
  item->command_ = command;
  // The item gets its own copy of the default, so set_shortcut changes this item and not the
  // table.
  item->shortcut_ = predefined_shortcut(command);
  // Metadata passed with any other command is dropped, which keeps about() empty for everything
  // but the About item.
  if (command == Predefined::About) item->about_ = std::move(about);
  return item;
}

MenuItemPtr MenuItem::normal(std::string text, bool enabled, std::optional<Shortcut> shortcut) {
  MenuItemPtr item(new MenuItem(Kind::Normal, next_menu_id(), std::move(text), enabled));
  item->shortcut_ = std::move(shortcut);
  return item;
}

MenuItemPtr MenuItem::check(std::string text, bool enabled, bool checked,
                            std::optional<Shortcut> shortcut) {
  MenuItemPtr item(new MenuItem(Kind::Check, next_menu_id(), std::move(text), enabled));
  item->checked_ = checked;
  item->shortcut_ = std::move(shortcut);
  return item;
}

}  // namespace talmo
