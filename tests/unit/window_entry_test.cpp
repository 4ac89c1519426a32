/*
 * Checks how a JSON description of a window becomes a WindowEntry. The tests go from an empty
 * object, which must equal a default-constructed entry, through a description that sets every key,
 * to the alternative forms some values may take and the descriptions that are refused. Parsing is
 * all or nothing: it yields a complete entry or one error whose message names the problem.
 */
#include "config/window_entry.h"

#include <gtest/gtest.h>

namespace talmo {

using nlohmann::json;

TEST(WindowEntry, EmptyDescriptionGivesTheDefaults) {
  auto entry = parse_window_entry(json::object());
  ASSERT_TRUE(entry) << entry.error().message;
  // Ties the parser to the member initialisers: a default changed in only one of the two places
  // fails here. The lines below then pin the values themselves.
  EXPECT_EQ(*entry, WindowEntry{});
  EXPECT_EQ(entry->label, "main");
  EXPECT_EQ(entry->url, "index.html");
  EXPECT_EQ(entry->width, 800);
  EXPECT_EQ(entry->height, 600);
  EXPECT_FALSE(entry->title.empty());
  // The default title is pinned only loosely: any text passes unless it is empty or "Talmo".
  EXPECT_NE(entry->title, "Talmo");
  EXPECT_TRUE(entry->create && entry->drag_drop_enabled && entry->resizable && entry->maximizable &&
              entry->minimizable && entry->closable && entry->focus && entry->focusable &&
              entry->visible && entry->decorations && entry->shadow && entry->allow_link_preview);
  EXPECT_FALSE(entry->center || entry->fullscreen || entry->transparent || entry->maximized ||
               entry->incognito || entry->zoom_hotkeys_enabled || entry->javascript_disabled);
  EXPECT_EQ(entry->title_bar_style, TitleBarStyle::kVisible);
  EXPECT_EQ(entry->scroll_bar_style, ScrollBarStyle::kDefault);
  // These members are optional, so the test is that no value was given. A stored 0 or false would
  // count as given and fail.
  EXPECT_FALSE(entry->x || entry->theme || entry->devtools || entry->background_color ||
               entry->prevent_overflow || entry->data_store_identifier || entry->proxy_url);
}

// Every key set away from its default, so a key bound to the wrong member shows.
TEST(WindowEntry, ReadsEveryKeyIntoItsOwnField) {
  json store_id = json::array();
  // Sixteen distinct bytes, 0, 16, 32 and so on up to 240, all within the range of a byte.
  for (int i = 0; i < 16; ++i) store_id.push_back(i * 16);
  // The numbers run from 1 to 12 without repeats, so two swapped members, such as minWidth with 5
  // and maxWidth with 7, cannot go unnoticed.
  const json description = {
      {"label", "w2"},
      {"create", false},
      {"url", "https://example.com/"},
      {"userAgent", "UA"},
      {"dragDropEnabled", false},
      {"center", true},
      {"x", 1},
      {"y", 2.5},
      {"width", 3},
      {"height", 4},
      {"minWidth", 5},
      {"minHeight", 6},
      {"maxWidth", 7},
      {"maxHeight", 8},
      {"preventOverflow", {{"width", 9}, {"height", 10}}},
      {"resizable", false},
      {"maximizable", false},
      {"minimizable", false},
      {"closable", false},
      {"title", "T"},
      {"fullscreen", true},
      {"focus", false},
      {"focusable", false},
      {"transparent", true},
      {"maximized", true},
      {"visible", false},
      {"decorations", false},
      {"alwaysOnBottom", true},
      {"alwaysOnTop", true},
      {"visibleOnAllWorkspaces", true},
      {"contentProtected", true},
      {"skipTaskbar", true},
      {"windowClassname", "cls"},
      {"theme", "Dark"},
      {"titleBarStyle", "Overlay"},
      {"trafficLightPosition", {{"x", 11}, {"y", 12}}},
      {"hiddenTitle", true},
      {"acceptFirstMouse", true},
      {"tabbingIdentifier", "tabs"},
      {"additionalBrowserArgs", "--flag"},
      {"shadow", false},
      {"windowEffects", {{"effects", json::array({"blur"})}}},
      {"incognito", true},
      {"parent", "main"},
      {"proxyUrl", "http://proxy:8080/"},
      {"zoomHotkeysEnabled", true},
      {"browserExtensionsEnabled", true},
      {"useHttpsScheme", true},
      {"devtools", false},
      {"backgroundColor", "#102030"},
      {"backgroundThrottling", "suspend"},
      {"javascriptDisabled", true},
      {"allowLinkPreview", false},
      {"disableInputAccessoryView", true},
      {"dataDirectory", "/tmp/d"},
      {"dataStoreIdentifier", store_id},
      {"scrollBarStyle", "fluentOverlay"},
  };
  // Raise this number when a key is added to the description. A key written twice would collapse
  // into one and lower the size.
  ASSERT_EQ(description.size(), 57u);
  auto parsed = parse_window_entry(description);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const WindowEntry& e = *parsed;
  EXPECT_EQ(e.label, "w2");
  EXPECT_FALSE(e.create);
  EXPECT_EQ(e.url, "https://example.com/");
  EXPECT_EQ(e.user_agent, "UA");
  EXPECT_FALSE(e.drag_drop_enabled);
  EXPECT_TRUE(e.center);
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.y, 2.5);
  EXPECT_EQ(e.width, 3);
  EXPECT_EQ(e.height, 4);
  EXPECT_EQ(e.min_width, 5);
  EXPECT_EQ(e.min_height, 6);
  EXPECT_EQ(e.max_width, 7);
  EXPECT_EQ(e.max_height, 8);
  // The extra parentheses keep the commas of the type and the braces from being read as further
  // macro arguments.
  EXPECT_EQ(e.prevent_overflow, (std::variant<bool, Margin>(Margin{9, 10})));
  EXPECT_FALSE(e.resizable || e.maximizable || e.minimizable || e.closable);
  EXPECT_EQ(e.title, "T");
  EXPECT_TRUE(e.fullscreen);
  EXPECT_FALSE(e.focus || e.focusable);
  EXPECT_TRUE(e.transparent && e.maximized);
  EXPECT_FALSE(e.visible || e.decorations);
  EXPECT_TRUE(e.always_on_bottom && e.always_on_top && e.visible_on_all_workspaces &&
              e.content_protected && e.skip_taskbar);
  EXPECT_EQ(e.window_classname, "cls");
  EXPECT_EQ(e.theme, Theme::Dark);
  EXPECT_EQ(e.title_bar_style, TitleBarStyle::kOverlay);
  EXPECT_EQ(e.traffic_light_position, (Position{11, 12}));
  EXPECT_TRUE(e.hidden_title && e.accept_first_mouse);
  EXPECT_EQ(e.tabbing_identifier, "tabs");
  EXPECT_EQ(e.additional_browser_args, "--flag");
  EXPECT_FALSE(e.shadow);
  // The effects are kept as the JSON that came in, so they are compared with the description
  // itself.
  EXPECT_EQ(e.window_effects, description["windowEffects"]);
  EXPECT_TRUE(e.incognito);
  EXPECT_EQ(e.parent, "main");
  ASSERT_TRUE(e.proxy_url);
  // The proxy text has been parsed into a Url, so the normalised form is compared.
  EXPECT_EQ(e.proxy_url->href(), "http://proxy:8080/");
  EXPECT_TRUE(e.zoom_hotkeys_enabled && e.browser_extensions_enabled && e.use_https_scheme);
  // Compared with false because the member is optional: a plain truth test would only show that it
  // holds some value.
  EXPECT_EQ(e.devtools, false);
  // Six hex digits carry no alpha, so the colour becomes opaque with 0xff.
  EXPECT_EQ(e.background_color, (Rgba{0x10, 0x20, 0x30, 0xff}));
  EXPECT_EQ(e.background_throttling, BackgroundThrottling::kSuspend);
  EXPECT_TRUE(e.javascript_disabled);
  EXPECT_FALSE(e.allow_link_preview);
  EXPECT_TRUE(e.disable_input_accessory_view);
  EXPECT_EQ(e.data_directory, "/tmp/d");
  ASSERT_TRUE(e.data_store_identifier);
  // The last byte is 15 * 16 = 240, which shows that the array was read to its end.
  EXPECT_EQ((*e.data_store_identifier)[15], 240);
  EXPECT_EQ(e.scroll_bar_style, ScrollBarStyle::kFluentOverlay);
}

// Covers values with more than one accepted form. Null is among them for x, theme and devtools,
// where it means the same as leaving the key out; for label it is refused, as the next test shows.
TEST(WindowEntry, AcceptsEachFormOfTheLooserValues) {
  struct Case {
    json description;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*check)(const WindowEntry&);
  };
  // The JSON library reads a braced list as an object when each element is a pair that starts with
  // a string, and as an array otherwise. So the outer braces make an object and {1, 2, 3} an
  // array.
  const Case cases[] = {
      {{{"backgroundColor", {1, 2, 3}}},
       [](const WindowEntry& e) {
         EXPECT_EQ(e.background_color, (Rgba{1, 2, 3, 255}));
       }},
      {{{"backgroundColor", {1, 2, 3, 4}}},
       [](const WindowEntry& e) {
         // A fourth number sets the alpha, which is 255 when left out.
         EXPECT_EQ(e.background_color, (Rgba{1, 2, 3, 4}));
       }},
      {{{"backgroundColor", "#A0b1C280"}},
       [](const WindowEntry& e) {
         // Hex digits may be of either case, and a fourth pair is the alpha: A0, b1, C2, 80.
         EXPECT_EQ(e.background_color, (Rgba{0xa0, 0xb1, 0xc2, 0x80}));
       }},
      {{{"preventOverflow", true}},
       [](const WindowEntry& e) {
         // The value may be a boolean or a margin; this row expects the boolean alternative.
         EXPECT_EQ(e.prevent_overflow, (std::variant<bool, Margin>(true)));
       }},
      {{{"x", nullptr}, {"theme", nullptr}, {"devtools", nullptr}},
       [](const WindowEntry& e) { EXPECT_EQ(e, WindowEntry{}); }},
  };
  for (const auto& c : cases) {
    auto entry = parse_window_entry(c.description);
    ASSERT_TRUE(entry) << c.description << ": " << entry.error().message;
    c.check(*entry);
  }
}

TEST(WindowEntry, RefusesTheWholeDescriptionNamingTheKey) {
  // One bad key refuses the rest too: width 900 is fine, yet the unknown foo beside it fails the
  // whole description. Keys and enumerated values are matched by case, so "Width" and "light" are
  // refused, and so is a position with an extra member z.
  const std::pair<json, std::string> cases[] = {
      {{{"width", 900}, {"foo", 1}}, "unknown key `foo`"},
      {{{"Width", 900}}, "unknown key `Width`"},
      {{{"width", "800"}}, "`width` must be a number"},
      {{{"label", nullptr}}, "`label` must be a text"},
      {{{"visible", 1}}, "`visible` must be a boolean"},
      {{{"theme", "light"}}, "`theme` must be one of \"Light\", \"Dark\""},
      {{{"titleBarStyle", "Hidden"}},
       "`titleBarStyle` must be one of \"Visible\", "
       "\"Transparent\", \"Overlay\""},
      {{{"backgroundThrottling", 0}},
       "`backgroundThrottling` must be one of \"disabled\", "
       "\"suspend\", \"throttle\""},
      {{{"scrollBarStyle", "Default"}},
       "`scrollBarStyle` must be one of \"default\", "
       "\"fluentOverlay\""},
      {{{"preventOverflow", {{"width", 1}}}},
       "`preventOverflow` must be a boolean or an object with numbers `width` and `height`"},
      {{{"trafficLightPosition", {{"x", 1}, {"y", 2}, {"z", 3}}}},
       "`trafficLightPosition` must be an object with numbers `x` and `y`"},
      {{{"trafficLightPosition", {{"x", 1}, {"y", "2"}}}},
       "`trafficLightPosition` must be an object with numbers `x` and `y`"},
      {{{"windowEffects", json::array()}}, "`windowEffects` must be an object"},
      {{{"proxyUrl", "no url"}}, "`proxyUrl` must be an absolute URL"},
      {{{"dataStoreIdentifier", json::array({1, 2, 3})}},
       "`dataStoreIdentifier` must be an array of 16 bytes"},
      {json::array(), "expected an object"},
  };
  for (const auto& [description, reason] : cases) {
    auto entry = parse_window_entry(description);
    // Must stop on success, because the error is read on the next line.
    ASSERT_FALSE(entry) << description;
    EXPECT_EQ(entry.error().message, "invalid window description: " + reason);
  }
  // In order: too few components, one above 255, one below 0, a fraction, five digits, digits that
  // are not hex, a missing #, and a bare number.
  for (const json& colour :
       {json::array({1, 2}), json::array({1, 2, 256}), json::array({-1, 0, 0}),
        json::array({1.5, 0, 0}), json("#12345"), json("#gg0000"), json("102030"), json(7)}) {
    auto entry = parse_window_entry({{"backgroundColor", colour}});
    ASSERT_FALSE(entry) << colour;
    // rfind from position 0 can only match at the start, so this is a prefix test and leaves the
    // rest of the message open.
    EXPECT_EQ(entry.error().message.rfind("invalid window description: `backgroundColor` must be "
                                          "a colour",
                                          0),
              0u);
  }
}

}  // namespace talmo
