// Starting while the service cannot be reached: the fallback page stays and
// says it is waiting, and the service appears without a restart once it
// answers, found by the back-off retry or at once when the network returns.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// True when something accepts connections on the service port already.
bool service_port_taken() {
  std::string origin = kServiceOrigin;
  int port = std::stoi(origin.substr(origin.rfind(':') + 1));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return taken;
}

const char* kWaitingText =
    "const h = document.querySelector('h1');"
    "return location.protocol === 'app:' && h ? h.textContent : null;";
const char* kServiceShown = "return document.title === 'service' ? location.href : null;";

struct OfflineCase {
  const char* name;
  const char* retry_ms;  // pauses between tries: first, longest
  bool network_returns;  // the system reports the network back
};

class OfflineStart : public testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineStart, TheFallbackPageWaitsAndTheServiceLoadsOnceItAnswers) {
  const OfflineCase& c = GetParam();
  // This test starts the service itself, later; in this process nothing has yet.
  if (service_port_taken()) GTEST_SKIP() << "another process serves the service port";
  HostOptions options;
  options.env["TALMO_TEST_RETRY_MS"] = c.retry_ms;
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.eval_until(kWaitingText), "Waiting for the network...");

  HttpsServer::instance().set_page("/", {"<!DOCTYPE html><title>service</title><p>service</p>"});
  if (c.network_returns) host.call({{"op", "network-changed"}, {"available", true}});
  EXPECT_EQ(host.eval_until(kServiceShown), std::string(kServiceOrigin) + "/");
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, OfflineStart,
    testing::Values(
        // Short pauses: the back-off finds the service.
        OfflineCase{"BackOff", "100,400", false},
        // Pauses longer than the test may wait: only the network report can bring it.
        OfflineCase{"NetworkReturns", "600000,600000", true}),
    [](const testing::TestParamInfo<OfflineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace talmo::e2e
