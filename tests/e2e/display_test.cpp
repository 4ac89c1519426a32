// The application on the display server it runs on (the suite runs once on
// X11 and once on Wayland): it starts, shows its page and closes without a
// GTK or GLib critical of ours on standard error.
#include "tests/e2e/support/display.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

TEST(Display, StartAndCloseWriteNoCritical) {
  HostProcess host(showing("local.html"));
  ASSERT_TRUE(host.wait_event("ready"));
  // The run tests what it claims to: the host talks to the expected display server.
  EXPECT_EQ(host.call({{"op", "display-server"}}), display_server_name());
  EXPECT_EQ(host.eval_until("return document.readyState === 'complete' &&"
                            "  window.__SHELL_INTERNALS__ ? location.href : null;"),
            "app://localhost/local.html");
  // On screen: the page has been painted twice.
  EXPECT_EQ(host.eval("return await new Promise((done) =>"
                      "  requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"),
            true);
  host.call({{"op", "close"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  // Ours are the UI process's lines, named by its application id. A
  // sandboxed web process, named "(process:N)", may log criticals of the
  // engine's own D-Bus connections when the UI process ends while it still
  // starts up.
  std::string text = host.stderr_text();
  EXPECT_FALSE(
      std::regex_search(text, std::regex(R"((^|\n)\((?!process:)[^()\n]+:\d+\): [^\n]*-CRITICAL)")))
      << text;
}

}  // namespace
}  // namespace talmo::e2e
