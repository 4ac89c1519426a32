// The window under a real X11 window manager (openbox): where it opens, the
// standard hints it asks for, and moves made from outside. X11 only: Wayland
// tells a client neither its position nor takes these hints from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/x11_desktop.h"

namespace talmo::e2e {
namespace {

// The `main` window of the window test page with `keys` added to its entry.
HostOptions window_with(const json& keys) {
  HostOptions options = showing("window.html");
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows[0].update(keys);
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  return options;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class UnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = x11_unavailable(); !why.empty()) GTEST_SKIP() << why;
    wm_.emplace();
    ASSERT_EQ(wm_->error(), "");
  }

  // The host's window once the window manager manages it.
  unsigned long managed(HostProcess& host) {
    unsigned long window = 0;
    EXPECT_TRUE(wait_until([&] { return (window = x.managed_window_of(host.pid())) != 0; }))
        << "the window manager never managed the window";
    return window;
  }

  // Waits until the frame stands at `where` and no longer moves there.
  bool frame_at(unsigned long window, Origin where) {
    return wait_until([&] { return x.frame_origin(window) == where; });
  }

  std::optional<WindowManager> wm_;
  XServer x;
};

TEST_F(UnderWindowManager, StackingTaskbarAndWorkspaceKeysBecomeWindowManagerStates) {
  struct Case {
    const char* name;
    json keys;
    std::vector<std::string> present, absent;
    bool all_desktops;
  } cases[] = {
      {"on top, off the task bar, on every workspace",
       {{"alwaysOnTop", true},
        {"alwaysOnBottom", true},  // on top wins, as it is applied last
        {"skipTaskbar", true},
        {"visibleOnAllWorkspaces", true}},
       // openbox keeps "every workspace" in _NET_WM_DESKTOP alone, not as the sticky state.
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"},
       {"_NET_WM_STATE_BELOW"},
       true},
      {"below the others",
       {{"alwaysOnBottom", true}},
       {"_NET_WM_STATE_BELOW"},
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host(window_with(c.keys));
    ASSERT_TRUE(host.wait_event("ready"));
    unsigned long window = managed(host);
    ASSERT_TRUE(wait_until([&] {
      auto states = x.net_wm_state(window);
      return std::all_of(c.present.begin(), c.present.end(),
                         [&](const std::string& s) { return has(states, s); });
    })) << "states now: "
        << json(x.net_wm_state(window)).dump();
    for (const auto& state : c.absent) EXPECT_FALSE(has(x.net_wm_state(window), state)) << state;
    auto on_every_desktop = [&] { return x.cardinal(window, "_NET_WM_DESKTOP") == 0xFFFFFFFFul; };
    if (c.all_desktops)
      EXPECT_TRUE(wait_until(on_every_desktop))
          << "desktop now: " << x.cardinal(window, "_NET_WM_DESKTOP").value_or(0);
    else
      EXPECT_FALSE(on_every_desktop());
  }
}

TEST_F(UnderWindowManager, TheWindowOpensAtItsPositionOrCentred) {
  // Xvfb's one screen is 1920 × 1080 and openbox reserves none of it.
  struct Case {
    const char* name;
    json keys;
    Origin frame;
  } cases[] = {
      {"x and y", {{"x", 123}, {"y", 77}}, {123, 77}},
      {"centred in the work area", {{"center", true}}, {(1920 - 1200) / 2, (1080 - 800) / 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host(window_with(c.keys));
    ASSERT_TRUE(host.wait_event("ready"));
    unsigned long window = managed(host);
    EXPECT_TRUE(frame_at(window, c.frame))
        << "frame at " << x.frame_origin(window).x << "," << x.frame_origin(window).y;
  }
}

TEST_F(UnderWindowManager, MovesByTheWindowManagerReachPages) {
  HostProcess host(window_with({{"x", 40}, {"y", 30}}));
  ASSERT_TRUE(host.wait_event("ready"));
  unsigned long window = managed(host);
  ASSERT_TRUE(frame_at(window, {40, 30}));
  host.call({{"op", "record-events"}, {"names", {"shell://move"}}});

  for (Origin to : {Origin{300, 200}, Origin{520, 140}}) {
    std::string command = "xdotool windowmove " + std::to_string(window) + " " +
                          std::to_string(to.x) + " " + std::to_string(to.y);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(frame_at(window, to));
    // Physical pixels; the scale is 1 here.
    json expected = {{"x", to.x}, {"y", to.y}};
    EXPECT_TRUE(host.wait_event([&](const json& e) {
      return e.value("name", "") == "shell://move" && e["payload"] == expected;
    })) << "no shell://move to "
        << expected.dump();
  }
}

}  // namespace
}  // namespace talmo::e2e
