/*
 * Builds menu models, converts them to the platform's entry tree and compares the result as text
 * or by id. A recursive helper renders the tree one line per entry, so order, nesting, labels,
 * actions, accelerators and disabled state are all checked in a single comparison. The remaining
 * tests cover what that text leaves out: ids, the About data and the checked flag.
 */
#include "host/standard_menu.h"

#include <gtest/gtest.h>

#include <set>

#include "host/platform_menu.h"
#include "platform/gtk/accelerator_syntax.h"

namespace talmo {
namespace {

using Entry = platform::MenuEntry;

// In the order of platform::MenuAction.
const char* const kActions[] = {"custom", "about",      "quit", "close-window", "minimize",
                                "zoom",   "fullscreen", "hide", "hide-others",  "undo",
                                "redo",   "cut",        "copy", "paste",        "select-all"};

// One line per rendered entry: depth, kind, label, action, accelerator as GTK reads it.
void flatten(const std::vector<Entry>& entries, int depth, std::vector<std::string>& out) {
  // Indexed by the numeric value of Entry::Kind, so this list must follow the order of that enum;
  // a kind added there needs a word here or the lookup runs past the array.
  static const char* kKinds[] = {"menu", "item", "check", "----"};
  for (const auto& e : entries) {
    std::string line = std::string(depth * 2, ' ') + kKinds[static_cast<int>(e.kind)];
    if (e.kind != Entry::Kind::Separator) line += " " + e.label;
    // Submenus and separators print no action, so whatever value theirs holds cannot affect the
    // comparison.
    bool acts = e.kind == Entry::Kind::Item || e.kind == Entry::Kind::Check;
    if (acts) line += std::string(" [") + kActions[static_cast<int>(e.action)] + "]";
    if (e.shortcut) line += " " + platform::gtk::accelerator_syntax(*e.shortcut);
    if (!e.enabled) line += " (disabled)";
    out.push_back(line);
    // Children are written straight after their parent, one level deeper, which gives the indented
    // outline the tests expect.
    flatten(e.children, depth + 1, out);
  }
}

TEST(StandardMenu, RendersTheWholeTreeInOrder) {
  MenuModel menu = build_standard_menu({.app_name = "Talmo", .version = "0.8.0"});
  std::vector<std::string> lines;
  flatten(to_platform_menu(menu), 0, lines);
  const std::vector<std::string> expected = {
      "menu Talmo",
      "  item About Talmo [about]",
      "  ----",
      "  menu Services",
      "  ----",
      "  item Hide Talmo [hide] <Primary>h",
      "  item Hide Others [hide-others] <Alt><Primary>h",
      "  ----",
      "  item Quit Talmo [quit] <Primary>q",
      "menu File",
      "  item Close Window [close-window] <Primary>w",
      "menu Edit",
      "  item Undo [undo] <Primary>z",
      "  item Redo [redo] <Shift><Primary>z",
      "  ----",
      "  item Cut [cut] <Primary>x",
      "  item Copy [copy] <Primary>c",
      "  item Paste [paste] <Primary>v",
      "  item Select All [select-all] <Primary>a",
      "menu View",
      "  item Toggle Full Screen [fullscreen] F11",
      "menu Window",
      "  item Minimize [minimize] <Primary>m",
      "  item Zoom [zoom]",
      "  ----",
      "  item Close Window [close-window] <Primary>w",
      "menu Help",
  };
  // The match is exact: Close Window has to appear under both File and Window with the same
  // accelerator, and Help has to be present although it has no children.
  EXPECT_EQ(lines, expected);
}

TEST(StandardMenu, IdsAreUniqueAndWindowAndHelpAreFindable) {
  MenuModel menu = build_standard_menu({.app_name = "Talmo", .version = "0.8.0"});
  auto entries = to_platform_menu(menu);
  // Stops the test here if the size is wrong, because the fixed indexes 4 and 5 are read next.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[4].id, kWindowSubmenuId);
  EXPECT_EQ(entries[5].id, kHelpSubmenuId);
  // Compares pointers, so the lookup must return the very item held in the list, not an equal
  // copy.
  EXPECT_EQ(menu.find(kWindowSubmenuId), menu.items()[4]);
  EXPECT_EQ(menu.find(kHelpSubmenuId), menu.items()[5]);

  // The set starts with the id of the menu itself, which is why count starts at 1. A repeated id
  // would leave the set smaller than the count.
  std::set<std::string> ids{menu.id()};
  size_t count = 1;
  // A lambda cannot name itself, so it receives itself as the first argument. The return type is
  // spelled out because the recursive call comes before one could be deduced.
  auto collect = [&](auto& self, const std::vector<Entry>& list) -> void {
    for (const auto& e : list) {
      ids.insert(e.id);
      ++count;
      self(self, e.children);
    }
  };
  collect(collect, entries);
  EXPECT_EQ(ids.size(), count);
  // A second menu shares no ordinary id with the first.
  MenuModel other = build_standard_menu({.app_name = "Talmo", .version = "0.8.0"});
  EXPECT_FALSE(ids.count(other.id()));
  // Only an ordinary item is compared here: the Window and Help submenus have fixed ids, which
  // both menus share.
  EXPECT_FALSE(ids.count(other.items()[0]->id()));
}

TEST(StandardMenu, AboutCarriesNameVersionAndConfiguredCopyright) {
  // About is the first child of the first submenu. The metadata is returned by value because the
  // callers pass a temporary menu that is gone after the statement.
  auto about_of = [](const MenuModel& menu) {
    const auto& item = menu.items()[0]->children().items()[0];
    EXPECT_EQ(item->command(), Predefined::About);
    return *item->about();
  };
  AboutMetadata plain = about_of(build_standard_menu({.app_name = "Talmo", .version = "0.8.0"}));
  EXPECT_EQ(plain.name, "Talmo");
  EXPECT_EQ(plain.version, "0.8.0");
  // Options that were not given must leave these members without a value, not with an empty one.
  EXPECT_FALSE(plain.copyright || plain.authors || plain.short_version || plain.credits ||
               plain.icon);

  AboutMetadata configured = about_of(build_standard_menu({.app_name = "Talmo",
                                                           .version = "0.8.0",
                                                           .copyright = "(c) Talmo",
                                                           .publisher = "Talmo Ltd"}));
  auto info = to_platform_about(configured);
  EXPECT_EQ(info.copyright, "(c) Talmo");
  // The publisher option ends up as the only entry in the list of authors.
  EXPECT_EQ(info.authors, std::vector<std::string>{"Talmo Ltd"});
}

TEST(PlatformMenu, CustomItemsAndDisabledStateCarryOver) {
  MenuModel menu;
  // A single & in a label is dropped by the conversion and && becomes one &, so "&Wrap && Fold"
  // turns into "Wrap & Fold".
  auto sub = MenuItem::submenu("&Tools", false);
  auto check =
      MenuItem::check("&Wrap && Fold", true, true, parse_accelerator("Ctrl+Alt+W").value());
  ASSERT_TRUE(sub->children().append(check));
  ASSERT_TRUE(sub->children().append(MenuItem::normal("Plain", false)));
  // The conversion leaves this entry out, so three children are appended but only two are expected
  // below.
  ASSERT_TRUE(sub->children().append(MenuItem::predefined(Predefined::ShowAll)));
  ASSERT_TRUE(menu.append(sub));

  std::vector<std::string> lines;
  flatten(to_platform_menu(menu), 0, lines);
  const std::vector<std::string> expected = {
      "menu Tools (disabled)",
      "  check Wrap & Fold [custom] <Control><Alt>w",
      "  item Plain [custom] (disabled)",
  };
  EXPECT_EQ(lines, expected);
  // The rendered lines do not show the checked state, so it is read from the entry directly.
  EXPECT_TRUE(to_platform_menu(menu)[0].children[0].checked);
}

}  // namespace
}  // namespace talmo
