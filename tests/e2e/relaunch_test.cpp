// What reaches a running Talmo from outside its process: a second launch
// hands over its URLs (its other arguments count for nothing) or, with none,
// brings Talmo forward; nothing else on the session bus steers it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool on_x11() {
  const char* backend = std::getenv("GDK_BACKEND");
  if (backend && std::string(backend) != "x11") return false;
  return std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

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

// Minimising means something on X11 only under a window manager.
class Openbox {
 public:
  Openbox() {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execlp("openbox", "openbox", "--sm-disable", nullptr);
      _exit(127);
    }
    // It is ready once it has put its check window on the root window.
    for (int i = 0; i < 1200 && !ready(); ++i) std::this_thread::sleep_for(50ms);
  }
  ~Openbox() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  static bool ready() {
    return output_of("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
           std::string::npos;
  }

 private:
  pid_t pid_ = -1;
};

TEST(Relaunch, WithoutAUrlItRestoresAndPresentsTheWindow) {
  if (!on_x11()) GTEST_SKIP() << "X11 only: minimising needs a window manager (openbox here)";
  Openbox window_manager;
  ASSERT_TRUE(Openbox::ready());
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
