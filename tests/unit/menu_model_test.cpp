/*
 * Covers the menu model and the shortcuts shown in it: label texts with mnemonic marks, item ids,
 * edits to the item tree and the state of single items. The accelerator tests follow a text
 * through parse_accelerator to a Shortcut, and from there through accelerator_syntax to the form
 * GTK reads. Refused edits and malformed texts are tested by their return value, and the item list
 * is compared afterwards to show that it did not change.
 */
#include "host/menu_model.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/gtk/accelerator_syntax.h"

namespace talmo {
namespace {

// A single & marks the character after it and is dropped, && stands for one shown &, and a lone &
// at the end stays. In "&&&x" the first two give "&" and the third marks the x, hence "&x".
TEST(MenuModel, StripsMnemonicMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Copy", "Copy"}, {"Cu&t", "Cut"},           {"A && B", "A & B"},
      {"&&&x", "&x"},    {"trailing&", "trailing"}, {"&&", "&"},
      {"", ""},          {"none", "none"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(strip_mnemonics(in), out) << in;
}

// Only the end of the name is trimmed: "&Quit " followed by "  Talmo" leaves three spaces. An
// empty name leaves no trailing space after "&About".
TEST(MenuModel, PredefinedLabelsNameTheAppTrimmedAndEscaped) {
  EXPECT_EQ(predefined_label(Predefined::Hide, "Talmo"), "&Hide Talmo");
  EXPECT_EQ(predefined_label(Predefined::Quit, "  Talmo  "), "&Quit   Talmo");
  EXPECT_EQ(predefined_label(Predefined::About, ""), "&About");
  // An ampersand in the name is shown, not taken as a mark.
  EXPECT_EQ(strip_mnemonics(predefined_label(Predefined::About, "A&B")), "About A&B");
  EXPECT_EQ(predefined_label(Predefined::Copy, "Talmo"), "&Copy");
  // The model keeps the command's own shortcut; only rendering swaps in F11.
  EXPECT_EQ(predefined_shortcut(Predefined::Fullscreen),
            (Shortcut{.control = true, .super = true, .key = 'f'}));
}

TEST(MenuModel, IdsAreUniqueAcrossThreads) {
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread)
    threads.emplace_back([&ids] {
      // Each thread fills its own vector, so next_menu_id is the only thing the threads share.
      for (int i = 0; i < 1000; ++i) ids.push_back(next_menu_id());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& ids : per_thread) all.insert(ids.begin(), ids.end());
  // The set folds equal ids together, so 4 threads with 1000 ids each reach 4000 only if no id was
  // handed out twice.
  EXPECT_EQ(all.size(), 4000u);
  for (char c : *all.begin()) EXPECT_TRUE(c >= '0' && c <= '9');
}

TEST(MenuModel, EditsKeepOrderAndRejectBadPositions) {
  MenuModel menu;
  auto a = MenuItem::normal("a"), b = MenuItem::normal("b"), c = MenuItem::normal("c");
  ASSERT_TRUE(menu.append(b));
  ASSERT_TRUE(menu.prepend(a));
  // Position 2 equals the current size and is still valid: it appends.
  ASSERT_TRUE(menu.insert(c, 2));
  // With three items the last valid position is 3, so 4 is refused and the list stays as it was.
  EXPECT_FALSE(menu.insert(MenuItem::normal("d"), 4));
  EXPECT_FALSE(menu.append(nullptr));
  ASSERT_EQ(menu.items(), (std::vector<MenuItemPtr>{a, b, c}));

  EXPECT_TRUE(menu.remove(b));
  EXPECT_FALSE(menu.remove(b));
  EXPECT_EQ(menu.remove_at(5), nullptr);
  // With b gone the list is {a, c}, so index 1 is now c. remove_at hands back the removed item, or
  // null for a bad position.
  EXPECT_EQ(menu.remove_at(1), c);
  EXPECT_EQ(menu.items(), std::vector<MenuItemPtr>{a});
}

TEST(MenuModel, FindsNestedItemsAndRefusesCycles) {
  MenuModel menu;
  auto outer = MenuItem::submenu("outer");
  auto inner = MenuItem::submenu("inner");
  auto leaf = MenuItem::check("leaf", true, false);
  ASSERT_TRUE(menu.append(outer));
  ASSERT_TRUE(outer->children().append(inner));
  ASSERT_TRUE(inner->children().append(leaf));
  EXPECT_EQ(menu.find(leaf->id()), leaf);
  EXPECT_EQ(menu.find("no such id"), nullptr);

  // inner already sits under outer, so taking in itself or outer would close a loop, and a walk
  // down the tree would never end.
  EXPECT_FALSE(inner->children().append(inner));
  EXPECT_FALSE(inner->children().append(outer));
  // The same item may appear in two places.
  EXPECT_TRUE(outer->children().append(leaf));
}

TEST(MenuModel, ItemStateChangesAndCheckedOnlyForCheckItems) {
  auto check = MenuItem::check("&Bold", true, false);
  check->set_checked(true);
  check->set_enabled(false);
  check->set_text("&Strong");
  EXPECT_TRUE(check->checked());
  EXPECT_FALSE(check->enabled());
  EXPECT_EQ(check->text(), "&Strong");
  // text() keeps the mark as set, label() is the same text without it.
  EXPECT_EQ(check->label(), "Strong");

  auto normal = MenuItem::normal("n");
  // Setting the check on an item of another kind is ignored rather than reported.
  normal->set_checked(true);
  EXPECT_FALSE(normal->checked());
}

TEST(Accelerator, ParsesModifiersAndKeys) {
  struct Case {
    const char* text;
    const char* gtk;
  };
  // Names are matched without regard to case, and modifiers come out in a fixed order whatever the
  // input order: "Meta+Option+H" gives <Alt> before <Primary>. The super flag is what GTK syntax
  // writes as <Primary>, and it stays apart from <Control>.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Z", "<Shift><Primary>z"},
      {"cmd+q", "<Primary>q"},
      {"Meta+Option+H", "<Alt><Primary>h"},
      {"Control+Super+F", "<Control><Primary>f"},
      {"Alt+F4", "<Alt>F4"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl+,", "<Control>comma"},
      {"Shift+PageDown", "<Shift>Page_Down"},
      {"Enter", "Return"},
      {"ctrl+7", "<Control>7"},
  };
  for (const auto& c : cases) {
    auto shortcut = parse_accelerator(c.text);
    ASSERT_TRUE(shortcut) << c.text << ": " << shortcut.error().message;
    EXPECT_EQ(platform::gtk::accelerator_syntax(*shortcut), c.gtk) << c.text;
  }
  EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+Z").value(),
            (Shortcut{.shift = true, .super = true, .key = 'z'}));
}

TEST(Accelerator, RejectsMalformedTexts) {
  // Refused are empty parts, unknown modifiers, a text with no key after its modifiers, and keys
  // of more than one character that are not known names. The plus key has to be spelled "Plus",
  // because "Ctrl++" only yields empty parts.
  for (const char* text : {"", "Ctrl+", "+A", "Ctrl++", "Hyper+A", "Ctrl+Shift", "Ctrl+AB", "F0",
                           "F25", "F01", "Ctrl+é"}) {
    EXPECT_FALSE(parse_accelerator(text)) << text;
  }
  EXPECT_FALSE(parse_accelerator(std::string(200, 'a')));
}

}  // namespace
}  // namespace talmo
