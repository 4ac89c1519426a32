// Start-up, quitting and the exit sequence of the real application.
#include <gtest/gtest.h>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/wait.h"

namespace talmo::e2e {
namespace {

// Every test starts its own host process, drives it with commands and then judges the loop events
// that the recorder plugins printed. This helper reduces the events of one kind to the names of
// the plugins that reported them, keeping their order, so one comparison checks both how often and
// in which order plugins were called. Exit events are read only after wait_exit, once the process
// can print no more.
std::vector<std::string> plugin_events(const HostProcess& host, const std::string& name) {
  std::vector<std::string> seen;
  for (const auto& e : host.events())
    if (e.value("event", "") == name) seen.push_back(e.value("plugin", ""));
  return seen;
}

TEST(Lifecycle, StartsQuietlyAndOpensTheMainWindow) {
  HttpsServer::instance();
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.call({{"op", "title"}}), "Talmo");
  // The script yields null until the page has a width, so a window that is not laid out yet is not
  // taken for a wrong size.
  json size = host.eval_until("return window.innerWidth > 0 ? [innerWidth, innerHeight] : null;");
  EXPECT_EQ(size, json({1200, 800}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  EXPECT_EQ(host.stderr_text(), "");
}

TEST(Lifecycle, TheMainWindowStartsFocused) {
  if (display_server() == DisplayServer::Wayland)
    GTEST_SKIP() << "weston's headless backend has no seat, so it activates no window";
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  // The display server activates the window on its own time, not by the page's.
  EXPECT_TRUE(wait_until([&] { return host.call({{"op", "focused"}}) == true; }));
}

TEST(Lifecycle, ClosingTheLastWindowRunsTheExitSequenceOnce) {
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  // A second recorder joins while the loop already runs; its name tells its events from those of
  // the start-up one.
  host.call({{"op", "register-late"}, {"name", "late"}});
  host.call({{"op", "close"}});
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(plugin_events(host, "exit-requested"), (std::vector<std::string>{"recorder", "late"}));
  // Exit reaches every plugin once, in registration order, the late one included.
  EXPECT_EQ(plugin_events(host, "exit"), (std::vector<std::string>{"recorder", "late"}));
}

TEST(Lifecycle, QuitRunsTheExitSequenceWithoutAnExitRequest) {
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  EXPECT_EQ(plugin_events(host, "exit"), std::vector<std::string>{"recorder"});
  EXPECT_TRUE(plugin_events(host, "exit-requested").empty());
}

TEST(Lifecycle, AnExitRequestCanBePrevented) {
  HostOptions options;
  options.env["TALMO_TEST_PREVENT_EXIT"] = "1";
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  host.call({{"op", "close"}});
  ASSERT_TRUE(host.wait_event("exit-requested"));
  EXPECT_TRUE(host.call({{"op", "windows"}}).empty());  // window gone, process still serving
  // Quit makes no exit request, so the prevention set above cannot hold it up.
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
