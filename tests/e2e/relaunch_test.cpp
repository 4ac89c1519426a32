// What reaches a running Talmo from outside its process: a second launch
// hands over its URLs (its other arguments count for nothing) or, with none,
// brings Talmo forward; nothing else on the session bus steers it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/processes.h"
#include "tests/e2e/support/x11_desktop.h"

namespace talmo::e2e {
namespace {

size_t count_events(const HostProcess& host, const std::string& name) {
  size_t n = 0;
  for (const auto& e : host.events()) n += e.value("event", "") == name;
  return n;
}

void start(HostProcess& host) {
  ASSERT_TRUE(host.wait_event("ready"));
  host.eval_until("return document.readyState === 'complete' ? true : null;");
}

TEST(Relaunch, ArgumentsAreOnlyDeepLinkCandidates) {
  // GLib's options, an unknown one, a path and plain text: none changes the first launch.
  HostOptions options = showing("local.html");
  options.args = {"--gapplication-service", "--help", "--bogus", "./notes.txt", "not a url"};
  HostProcess host(options);
  start(host);
  EXPECT_EQ(count_events(host, "urls-opened"), 0u);

  // A second launch hands over its URL and nothing else, and ends with 0.
  ExitStatus second = launch_again(host, {"not a url", "./notes.txt", "--gapplication-service",
                                          "--help", "--bogus", "talmo://kept"});
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.code, 0);
  auto opened = host.wait_event("urls-opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["urls"], json({"talmo://kept"}));

  // With options only, it is a plain relaunch.
  ExitStatus third = launch_again(host, {"--help", "--bogus"});
  EXPECT_TRUE(third.exited);
  EXPECT_EQ(third.code, 0);
  EXPECT_TRUE(host.wait_event("reopen"));
  EXPECT_EQ(count_events(host, "urls-opened"), 1u);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  EXPECT_EQ(host.stderr_text(), "");
}

TEST(Relaunch, WithoutAUrlItRestoresAndPresentsTheWindow) {
  // Minimising means something on X11 only under a window manager.
  TALMO_SKIP_UNLESS_X11("minimising needs a window manager (openbox here)");
  WindowManager window_manager;
  ASSERT_EQ(window_manager.error(), "");
  HostProcess host(showing("local.html"));
  start(host);
  auto state_until = [&](const std::function<bool(const json&)>& wanted) {
    json state;
    for (int i = 0; i < 1200; ++i) {
      state = host.call({{"op", "window-state"}});
      if (wanted(state)) break;
      std::this_thread::sleep_for(50ms);
    }
    return state;
  };
  // Hide minimises every window.
  host.call({{"op", "menu"}, {"action", "hide"}});
  ASSERT_EQ(state_until([](const json& s) { return s["minimized"] == true; })["minimized"], true);

  // A deep link brings no window forward.
  EXPECT_EQ(launch_again(host, {"talmo://quiet"}).code, 0);
  ASSERT_TRUE(host.wait_event("urls-opened"));
  EXPECT_EQ(host.call({{"op", "window-state"}})["minimized"], true);

  // A plain launch restores the window and presents it with its launch token.
  EXPECT_EQ(launch_again(host, {}, {{"XDG_ACTIVATION_TOKEN", "relaunch_TIME4242"}}).code, 0);
  json state =
      state_until([](const json& s) { return s["minimized"] == false && s["focused"] == true; });
  EXPECT_EQ(state["minimized"], false);
  EXPECT_EQ(state["focused"], true);
  EXPECT_TRUE(host.wait_event("reopen"));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// GApplication's object path for an application id.
std::string object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path)
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  return path;
}

std::string bus_call(const HostProcess& host, const std::string& path, const std::string& method,
                     const std::string& args) {
  return output_of("gdbus call --session --dest " + host.app_id() + " --object-path " +
                   object_path(host.app_id()) + path + " --method " + method + " " + args +
                   " 2>&1");
}

TEST(SessionBus, OnlyASecondLaunchReachesTheApp) {
  HostProcess host(showing("local.html"));
  start(host);
  // Nothing is there to activate: no actions, no window objects, no menus.
  EXPECT_EQ(bus_call(host, "", "org.gtk.Actions.List", ""), "(@as [],)\n");
  std::string tree = output_of("gdbus introspect --session --recurse --dest " + host.app_id() +
                               " --object-path " + object_path(host.app_id()) + " 2>&1");
  EXPECT_NE(tree.find("org.gtk.Application"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("/window"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("org.gtk.Menus"), std::string::npos) << tree;

  // What a menu item would run, called by name, does nothing; neither does
  // opening files, which no launch of Talmo sends.
  bus_call(host, "", "org.gtk.Actions.Activate", "quit '[]' '{}'");
  bus_call(host, "", "org.gtk.Actions.Activate", "custom \"[<'1'>]\" '{}'");
  bus_call(host, "", "org.freedesktop.Application.ActivateAction", "close-window '[]' '{}'");
  bus_call(host, "/window/1", "org.gtk.Actions.Activate", "show-menubar '[]' '{}'");
  bus_call(host, "", "org.gtk.Application.Open", "\"['talmo://by-bus']\" '' '{}'");

  // A second launch still hands its URL over.
  EXPECT_EQ(launch_again(host, {"talmo://by-launch"}).code, 0);
  auto opened = host.wait_event("urls-opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["urls"], json({"talmo://by-launch"}));
  // The page still answers, so the loop runs on; nothing else arrived meanwhile.
  EXPECT_EQ(host.eval("return 1;"), 1);
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));
  EXPECT_EQ(count_events(host, "urls-opened"), 1u);
  EXPECT_EQ(count_events(host, "menu"), 0u);
  EXPECT_EQ(count_events(host, "exit"), 0u);
  for (const auto& e : host.events()) EXPECT_NE(e.value("kind", ""), "close-requested");
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
