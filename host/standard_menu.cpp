/*
 * Turns an application's context into a small set of display values, then expands those into a
 * fixed menu tree. The helpers create a submenu, fill its child list and hand it back, so nested
 * calls build the tree from the leaves up before the finished submenus are appended to the model.
 */
#include "host/standard_menu.h"

#include <initializer_list>

namespace talmo {
namespace {

// Every part of this tree is built here and valid, so additions cannot fail.
void add(MenuItemList& list, std::initializer_list<MenuItemPtr> items) {
  for (const auto& item : items) (void)list.append(item);
}

MenuItemPtr submenu(std::string title, std::initializer_list<MenuItemPtr> items) {
  auto menu = MenuItem::submenu(std::move(title));
  add(menu->children(), items);
  return menu;
}

// Differs from submenu() in that the caller picks the id; the Window and Help menus take theirs
// from shared constants.
MenuItemPtr fixed_submenu(std::string_view id, std::string title,
                          std::initializer_list<MenuItemPtr> items) {
  auto menu = MenuItem::submenu_with_id(std::string(id), std::move(title));
  add(menu->children(), items);
  return menu;
}

MenuItemPtr item(Predefined command) {
  return MenuItem::predefined(command);
}

}  // namespace

StandardMenuInfo standard_menu_info(const Context& context) {
  const auto& packaging = context.config.packaging;
  // The strings are copied, so the result stays valid after the context is gone.
  return {.app_name = context.package.name,
          .version = context.package.version.to_string(),
          .copyright = packaging.copyright,
          .publisher = packaging.publisher};
}

MenuModel build_standard_menu(const StandardMenuInfo& info) {
  using P = Predefined;
  AboutMetadata about;
  about.name = info.app_name;
  about.version = info.version;
  about.copyright = info.copyright;
  // With a publisher the author list has exactly one entry; without one the field keeps its
  // default.
  if (info.publisher) about.authors = std::vector<std::string>{*info.publisher};

  MenuModel menu;
  // The metadata is moved into the About item, while the labels read info directly and so don't
  // depend on it.
  add(menu, {
                submenu(info.app_name,
                        {MenuItem::predefined(P::About, info.app_name, std::move(about)),
                         item(P::Separator), item(P::Services), item(P::Separator),
                         MenuItem::predefined(P::Hide, info.app_name), item(P::HideOthers),
                         item(P::Separator), MenuItem::predefined(P::Quit, info.app_name)}),
                submenu("File", {item(P::CloseWindow)}),
                submenu("Edit", {item(P::Undo), item(P::Redo), item(P::Separator), item(P::Cut),
                                 item(P::Copy), item(P::Paste), item(P::SelectAll)}),
                submenu("View", {item(P::Fullscreen)}),
                fixed_submenu(kWindowSubmenuId, "Window",
                              {item(P::Minimize), item(P::Maximize), item(P::Separator),
                               item(P::CloseWindow)}),
                fixed_submenu(kHelpSubmenuId, "Help", {}),
            });
  return menu;
}

}  // namespace talmo
