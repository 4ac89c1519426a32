// A remote page that does not know the invoke key sends one hostile shape at
// a time. Whatever it sends, the shell's main thread answers the page's next
// command at once, the UI process's memory stays bounded, and a close request
// still closes.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/process_memory.h"
#include "tests/e2e/support/wait.h"

namespace talmo::e2e {
namespace {

constexpr int64_t kMemoryBoundKib = 128 * kMiB;

// Each function returns a sender, prepared beforehand so that building the
// input costs nothing of what is measured; refusedAfter(send) sends it, then
// a command the page is refused, and gives the refusal and the milliseconds
// from sending that command to its rejection.
constexpr const char* kShapesPage = R"(<!DOCTYPE html><html><body><p>shapes</p><script>
const WRONG = 'not-the-key-01234567';
window.__shapes = {failed: 0, answered: 0};
const post = (text) => () => window.ipc.postMessage(text);
function manyNames(count) {
  const members = [];
  for (let i = 0; i < count; ++i) members.push(',"n' + i + '":0');
  return post('{"cmd":"plugin:event|listen","callback":1,"error":2,"payload":null' +
              members.join('') + ',"__SHELL_INVOKE_KEY__":"' + WRONG + '"}');
}
function arrayCmd(bytes) {
  return post('{"cmd":[' + '1,'.repeat(bytes / 2 - 1) + '1],"callback":1,"error":2,' +
              '"payload":null,"__SHELL_INVOKE_KEY__":"' + WRONG + '"}');
}
function largeFetches(count, bytes) {
  const body = new Uint8Array(bytes);
  const headers = {'Content-Type': 'application/octet-stream', 'Shell-Callback': '1',
                   'Shell-Error': '2', 'Shell-Invoke-Key': WRONG};
  return () => {
    for (let i = 0; i < count; ++i)
      fetch('ipc://localhost/plugin%3Aevent%7Clisten', {method: 'POST', body, headers})
        .then(() => ++window.__shapes.answered, () => ++window.__shapes.failed);
  };
}
async function refusedAfter(send) {
  send();
  const start = performance.now();
  const reason = await window.__SHELL_INTERNALS__.invoke('plugin:event|listen')
    .then(() => 'answered', (e) => e);
  return {reason, ms: performance.now() - start};
}
</script></body></html>)";

struct Shape {
  const char* name;
  std::string sender;  // the page expression that prepares the sender
  // A page expression that holds once the input has had its effect; empty:
  // once the wrong-key line is on standard error.
  std::string done;
  // Bound the resident memory a few seconds after it has had its effect, not
  // the peak: the engine itself holds each request's body in the UI process
  // until the request is answered.
  bool resident_after = false;
};

void expect_shell_unhurt(const Shape& shape) {
  HttpsServer::instance().set_page("/shapes.html", Page{.body = kShapesPage});
  HostOptions options = local_page();
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows.push_back({{"label", "remote"},
                     {"title", "Remote"},
                     {"width", 600},
                     {"height", 400},
                     {"url", remote_url("/shapes.html")}});
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  HostProcess host(options);
  wait_for_page(host, "app://localhost/");
  auto in_remote = [&](const std::string& script) {
    return host.call({{"op", "eval"}, {"label", "remote"}, {"script", script}}, 120s);
  };
  ASSERT_TRUE(wait_until(
      [&] { return in_remote("return !!window.__shapes && !!window.isShell;") == true; }, 60s));
  ASSERT_EQ(in_remote("window.__send = " + shape.sender + "; return true;"), true);

  const Memory before = memory_of(host.pid());
  const json refused = in_remote("return await refusedAfter(window.__send);");
  EXPECT_EQ(refused["reason"], "Command plugin:event|listen not allowed by ACL") << shape.name;
  EXPECT_LT(refused["ms"].get<double>(), 1000) << shape.name;

  const bool done = wait_until(
      [&] {
        if (shape.done.empty())
          return host.stderr_text().find("wrong invoke key") != std::string::npos;
        return in_remote("return " + shape.done + ";") == true;
      },
      120s);
  ASSERT_TRUE(done) << shape.name << " never took effect: " << in_remote("return window.__shapes;");
  Memory after = memory_of(host.pid());
  auto growth_of = [&](const Memory& m) {
    return (shape.resident_after ? m.rss_kib : m.hwm_kib) - before.rss_kib;
  };
  // What the engine frees of what it held, it frees within a few seconds.
  if (shape.resident_after)
    wait_until([&] { return growth_of(after = memory_of(host.pid())) <= kMemoryBoundKib; }, 10s);
  const int64_t growth = growth_of(after);
  std::cout << "[hostile] " << shape.name << ": refused command answered in "
            << refused["ms"].get<double>() << " ms; UI process "
            << (shape.resident_after ? "resident memory" : "peak") << " grew " << growth / kMiB
            << " MiB\n";
  ::testing::Test::RecordProperty("growth_kib", std::to_string(growth));
  EXPECT_LE(growth, kMemoryBoundKib) << shape.name;

  host.call({{"op", "close"}, {"label", "remote"}});
  EXPECT_TRUE(host.wait_event([](const json& e) {
    return e.value("event", "") == "window" && e.value("label", "") == "remote" &&
           e.value("kind", "") == "destroyed";
  }));
  EXPECT_EQ(host.call({{"op", "windows"}}), json::array({"main"}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(HostileShapes, AMessageOf320000DistinctNames) {
  expect_shell_unhurt({.name = "320,000 names", .sender = "manyNames(320000)"});
}

TEST(HostileShapes, FortyWrongKeyRequestsOf32MiB) {
  expect_shell_unhurt({.name = "40 requests of 32 MiB",
                       .sender = "largeFetches(40, 32 << 20)",
                       .done = "window.__shapes.failed === 40",
                       .resident_after = true});
}

TEST(HostileShapes, A30MiBMessageWhoseCmdIsAnArray) {
  expect_shell_unhurt({.name = "30 MiB array as cmd", .sender = "arrayCmd(30 << 20)"});
}

}  // namespace
}  // namespace talmo::e2e
