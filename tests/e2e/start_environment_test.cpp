// Starts as a launcher or a broken session may give them: Talmo's standard
// streams closed, or a session-bus address that nobody serves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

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

// A socket path that was bound once and is served by nobody now.
std::string abandoned_socket(const std::string& dir) {
  std::string path = dir + "/abandoned";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  return path;
}

TEST(StartEnvironment, AnUnreachableSessionBusIsTreatedAsNone) {
  TempDir dir;
  const std::pair<std::string, std::string> addresses[] = {
      // The engine's sandbox binds the socket's directory for its bus proxy.
      {"a socket in a directory that is gone", "unix:path=" + dir.path() + "/gone/bus"},
      {"a socket nobody listens on", "unix:path=" + abandoned_socket(dir.path())},
  };
  for (const auto& [what, address] : addresses) {
    SCOPED_TRACE(what);
    HostOptions options = showing("local.html");
    options.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    HostProcess host(options);
    ASSERT_TRUE(host.wait_event("ready"));
    EXPECT_EQ(host.eval_until("return document.readyState === 'complete' ? true : null;"), true)
        << "the page's web process runs";
    host.call({{"op", "quit"}});
    expect_clean_exit(host);
    static const std::regex one_line(
        "warning: the session bus cannot be reached \\([^\n]+\\); starting without it, so later "
        "launches start on their own\n");
    EXPECT_TRUE(std::regex_match(host.stderr_text(), one_line)) << host.stderr_text();
  }
}

}  // namespace
}  // namespace talmo::e2e
