/*
 * Walks the menu model recursively and builds an independent tree of platform entries. The two
 * convert overloads call each other: the list version converts each item and skips those that
 * yield nothing, the item version descends into submenus. Later changes to the model show only
 * after another conversion.
 */
#include "host/platform_menu.h"

#include "base/main_thread.h"

namespace talmo {
namespace {

using Entry = platform::MenuEntry;

// Declared ahead because the item overload below needs it for submenus.
void convert(const MenuItemList& list, std::vector<Entry>& out);

std::optional<Entry> convert(const MenuItem& item) {
  Entry entry;
  entry.id = item.id();
  entry.label = item.label();
  entry.enabled = item.enabled();
  switch (item.kind()) {
    case MenuItem::Kind::Submenu:
      entry.kind = Entry::Kind::Submenu;
      convert(item.children(), entry.children);
      return entry;
    case MenuItem::Kind::Normal:
    case MenuItem::Kind::Check:
      // Both kinds share this path; checked() is false for a normal item whatever its stored flag
      // says.
      entry.kind = item.kind() == MenuItem::Kind::Check ? Entry::Kind::Check : Entry::Kind::Item;
      entry.checked = item.checked();
      entry.action = platform::MenuAction::Custom;
      entry.shortcut = item.shortcut();
      return entry;
    case MenuItem::Kind::Predefined:
      break;
  }
  switch (item.command()) {
    case Predefined::Separator:
      entry.kind = Entry::Kind::Separator;
      // The label may have been changed through set_text, so it is cleared here.
      entry.label.clear();
      return entry;
    case Predefined::Services:
      // The desktop has no services menu to fill it; it stays an empty submenu.
      entry.kind = Entry::Kind::Submenu;
      return entry;
    case Predefined::Fullscreen:
      entry.action = platform::MenuAction::Fullscreen;
      // Replaces any shortcut the item holds, including one set later, and returns before the
      // general assignment below.
      entry.shortcut = Shortcut{.key = platform::FunctionKey{11}};
      return entry;
    default:
      break;
  }
  auto action = predefined_action(item.command());
  // An empty result makes the list overload drop the item; separators around it remain.
  if (!action) return std::nullopt;
  entry.action = *action;
  if (item.about()) entry.about = to_platform_about(*item.about());
  entry.shortcut = item.shortcut();
  return entry;
}

void convert(const MenuItemList& list, std::vector<Entry>& out) {
  for (const auto& item : list.items())
    if (auto entry = convert(*item)) out.push_back(std::move(*entry));
}

}  // namespace

std::vector<platform::MenuEntry> to_platform_menu(const MenuModel& menu) {
  TALMO_ASSERT_MAIN_THREAD();
  std::vector<Entry> out;
  convert(menu, out);
  return out;
}

// Absent fields become empty strings or an empty list. The short version, the credits and the icon
// are not carried over.
platform::AboutInfo to_platform_about(const AboutMetadata& about) {
  platform::AboutInfo info;
  info.name = about.name.value_or("");
  info.version = about.version.value_or("");
  info.copyright = about.copyright.value_or("");
  info.comments = about.comments.value_or("");
  info.website = about.website.value_or("");
  info.license = about.license.value_or("");
  info.authors = about.authors.value_or(std::vector<std::string>{});
  return info;
}

}  // namespace talmo
