// Starts as a launcher or a broken session may give them: Talmo's standard
// streams closed.
#include <gtest/gtest.h>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

void expect_clean_exit(HostProcess& host) {
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited) << "ended by signal " << status.signal;
  EXPECT_EQ(status.code, 0);
}

TEST(StartEnvironment, ClosedStandardStreamsAreOpenedOnDevNull) {
  HostOptions options = showing("local.html");
  options.standard_streams_closed = true;
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.call({{"op", "standard-streams"}}), json({"/dev/null", "/dev/null", "/dev/null"}));
  // A diagnostic line must not land in whatever Talmo opened later, such as
  // its bus connection: a later launch still reaches it over the bus.
  EXPECT_EQ(host.call({{"op", "write-stderr"}, {"text", "a diagnostic line"}}), true);
  ExitStatus second = launch_again(host, {"talmo://after-a-diagnostic"});
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.code, 0);
  auto opened = host.wait_event("urls-opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["urls"], json({"talmo://after-a-diagnostic"}));
  EXPECT_EQ(host.eval_until("return document.readyState === 'complete' ? true : null;"), true);
  host.call({{"op", "close"}});
  expect_clean_exit(host);
}

}  // namespace
}  // namespace talmo::e2e
