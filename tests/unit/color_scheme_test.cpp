#include "platform/gtk/color_scheme.h"

#include <gtest/gtest.h>

namespace talmo::platform::gtk {
namespace {

TEST(ColorScheme, ThePortalDecidesWhenItPrefersOtherwiseGtksSettings) {
  struct Case {
    std::optional<uint32_t> portal;
    bool gtk_prefers_dark;
    const char* theme_name;
    Theme expected;
  } cases[] = {
      {1, false, "Adwaita", Theme::Dark},
      {2, true, "Adwaita-dark", Theme::Light},
      {0, false, "Adwaita", Theme::Light},  // no preference: GTK's settings
      {0, true, "Adwaita", Theme::Dark},
      {std::nullopt, false, "Adwaita-dark", Theme::Dark},
      {std::nullopt, false, "Adwaita:dark", Theme::Dark},
      {std::nullopt, false, "darkness", Theme::Light},
      {7, false, "", Theme::Light},  // an unknown value counts as no preference
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme_name);
    EXPECT_EQ(desktop_theme(c.portal, c.gtk_prefers_dark, c.theme_name), c.expected);
  }
}

TEST(ColorScheme, ALightThemeDropsTheDarkEndingTheEngineWouldReadAsDark) {
  struct Case {
    Theme theme;
    const char* desktop_name;
    const char* expected;
  } cases[] = {
      {Theme::Light, "Adwaita-dark", "Adwaita"},
      {Theme::Dark, "Adwaita-dark", "Adwaita-dark"},
      {Theme::Light, "Adwaita", "Adwaita"},
      {Theme::Dark, "Adwaita", "Adwaita"},             // dark by GTK's preference instead
      {Theme::Light, "-dark", "-dark"},                // nothing would be left of it
      {Theme::Light, "Adwaita:dark", "Adwaita:dark"},  // not read as dark by the engine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop_name);
    EXPECT_EQ(theme_name_showing(c.theme, c.desktop_name), c.expected);
  }
}

}  // namespace
}  // namespace talmo::platform::gtk
