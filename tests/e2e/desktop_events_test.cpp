// Window events that come from the desktop rather than the window: the light
// or dark preference (the settings portal where one runs, GTK's settings
// otherwise) and the scale factor.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/support/bare_engine.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/settings_portal.h"
#include "tests/e2e/support/x11_desktop.h"

namespace talmo::e2e {
namespace {

// Starts a host showing the window test page that records the named shell events.
void start_recording(HostProcess& host, const std::vector<std::string>& names) {
  ASSERT_TRUE(host.wait_event("ready"));
  host.call({{"op", "record-events"}, {"names", names}});
}

testing::AssertionResult heard(HostProcess& host, const std::string& name, const json& payload) {
  auto is_named = [&](const json& e) {
    return e.value("event", "") == "shell-event" && e.value("name", "") == name;
  };
  if (host.wait_event([&](const json& e) { return is_named(e) && e["payload"] == payload; }))
    return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure() << "no " << name << " with " << payload.dump();
  for (const json& e : host.events())
    if (is_named(e)) failure << "; heard " << e["payload"].dump();
  return failure;
}

TEST(DesktopTheme, FollowsTheSettingsPortalsColourScheme) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus to hold a portal";
  SettingsPortal portal(0);  // no preference
  if (!portal.error().empty()) GTEST_SKIP() << portal.error();
  HostProcess host(showing("window.html"));
  start_recording(host, {"shell://theme-changed"});
  // The window read the scheme, so it listens for changes too.
  ASSERT_TRUE(wait_until([&] { return portal.reads() > 0; }));

  portal.set_color_scheme(1);  // prefer dark
  EXPECT_TRUE(heard(host, "shell://theme-changed", "dark"));

  portal.set_color_scheme(2);  // prefer light
  EXPECT_TRUE(heard(host, "shell://theme-changed", "light"));
}

constexpr const char* kPageScheme =
    "return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';";

// What prefers-color-scheme says in the page, once it says `scheme` or after
// it has been asked for a while.
template <class Page>
json page_scheme(Page& page, const std::string& scheme) {
  json now = page.eval_until(std::string("const s = (() => { ") + kPageScheme +
                                 " })(); return s === '" + scheme + "' ? s : null;",
                             10s);
  return now.is_null() ? page.eval(kPageScheme) : now;
}

// A service page, so the bare engine can show it too.
std::string plain_page() {
  HttpsServer::instance().set_page("/plain.html", Page{"<!DOCTYPE html><p>plain</p>"});
  return std::string(kServiceOrigin) + "/plain.html";
}

// The window entry of `showing(url)` with the `theme` key set.
HostOptions with_theme(const std::string& url, const std::string& theme) {
  HostOptions options = showing(url);
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows[0]["theme"] = theme;
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  return options;
}

TEST(DesktopTheme, ThePageFollowsThePortalsColourSchemeAtStartAndLive) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus to hold a portal";
  SettingsPortal portal(1);  // prefer dark
  if (!portal.error().empty()) GTEST_SKIP() << portal.error();
  const std::string url = plain_page();
  {
    // The engine alone does not ask the portal.
    BareEngine bare(url);
    ASSERT_TRUE(bare.loaded());
    EXPECT_EQ(bare.eval(kPageScheme), "light");
  }
  HostProcess host(showing(url));
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(page_scheme(host, "dark"), "dark");
  portal.set_color_scheme(2);  // prefer light
  EXPECT_EQ(page_scheme(host, "light"), "light");
  portal.set_color_scheme(1);
  EXPECT_EQ(page_scheme(host, "dark"), "dark");
}

TEST(DesktopTheme, AConfiguredThemeOverridesWhatTheDesktopPrefers) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus to hold a portal";
  const std::string url = plain_page();
  struct Case {
    uint32_t portal;
    const char* configured;
    const char* expected;
  } cases[] = {{1, "Light", "light"}, {2, "Dark", "dark"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    SettingsPortal portal(c.portal);
    if (!portal.error().empty()) GTEST_SKIP() << portal.error();
    HostProcess host(with_theme(url, c.configured));
    ASSERT_TRUE(host.wait_event("ready"));
    EXPECT_EQ(page_scheme(host, c.expected), c.expected);
  }
}

// The engine reads a GTK theme named "…-dark" as a dark preference on its own.
TEST(DesktopTheme, APortalsLightSchemeWinsOverADarkGtkThemeInThePage) {
  if (std::string why = x11_unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus to hold a portal";
  XSettingsDaemon settings({{"Net/ThemeName", std::string("Adwaita-dark")}});
  ASSERT_EQ(settings.error(), "");
  SettingsPortal portal(2);  // prefer light
  if (!portal.error().empty()) GTEST_SKIP() << portal.error();
  const std::string url = plain_page();
  {
    BareEngine bare(url);
    ASSERT_TRUE(bare.loaded());
    EXPECT_EQ(bare.eval(kPageScheme), "dark");
  }
  HostProcess host(showing(url));
  ASSERT_TRUE(host.wait_event("ready"));
  ASSERT_TRUE(wait_until([&] { return portal.reads() > 0; }));
  EXPECT_EQ(page_scheme(host, "light"), "light");
}

TEST(DesktopTheme, WithoutAPortalFollowsGtksThemeSetting) {
  if (std::string why = x11_unavailable(); !why.empty()) GTEST_SKIP() << why;
  XSettingsDaemon settings({{"Net/ThemeName", std::string("Adwaita")}});
  ASSERT_EQ(settings.error(), "");
  HostProcess host(showing("window.html"));
  start_recording(host, {"shell://theme-changed"});
  settings.set("Net/ThemeName", std::string("Adwaita-dark"));
  EXPECT_TRUE(heard(host, "shell://theme-changed", "dark"));
  EXPECT_EQ(page_scheme(host, "dark"), "dark");
}

// GTK takes the window scale from the settings daemon while it runs (X11);
// weston fixes an output's scale when it starts, so Wayland has no such test.
TEST(DesktopScale, AScaleChangeReportsTheNewFactorAndPhysicalSize) {
  if (std::string why = x11_unavailable(); !why.empty()) GTEST_SKIP() << why;
  XSettingsDaemon settings({{"Gdk/WindowScalingFactor", 1}});
  ASSERT_EQ(settings.error(), "");
  HostProcess host(showing("window.html"));
  start_recording(host, {"shell://scale-change"});
  // A window whose scale changes before GTK first laid it out keeps a 1 × 0
  // surface (GTK 4.8 on X11), so the change waits for the first layout.
  host.eval_until("return innerWidth === 1200 && innerHeight === 800 || null;");
  settings.set("Gdk/WindowScalingFactor", 2);
  EXPECT_TRUE(heard(host, "shell://scale-change",
                    {{"scaleFactor", 2.0}, {"size", {{"width", 2400}, {"height", 1600}}}}));
}

}  // namespace
}  // namespace talmo::e2e
