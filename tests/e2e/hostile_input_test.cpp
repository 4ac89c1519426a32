// A remote page of the service, with no rights, floods the bridge by both
// transports. The test host's memory is held to what the engine alone spends
// on the same input (the floor program beside this test), and the shell must
// go on serving its own pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/process_memory.h"

namespace talmo::e2e {
namespace {

// What the shell may spend on top of the engine for the whole flood.
constexpr int64_t kAllowanceKib = 64 * kMiB;

// startFlood(key) sends 256 MiB: 128 MiB by the ipc scheme (a wrong key, a
// refused command, and a body over the size limit on the one command a remote
// page is let through) and 128 MiB by postMessage (the same three; the last
// text over the size limit). Without the bridge (the floor) it uses the
// engine's own script message handler and answers nothing.
constexpr const char* kFloodPage = R"(<!DOCTYPE html><html><body><p>hostile</p><script>
const MiB = 1 << 20;
const jsonArray = (bytes) => '[' + '1,'.repeat(bytes / 2 - 1) + '1]';
window.__flood = {results: []};
async function startFlood(key = 'not-the-key-01234567') {
  const bridge = window.__SHELL_INTERNALS__;
  const post = window.ipc ? (text) => window.ipc.postMessage(text)
                          : (text) => webkit.messageHandlers.ipc.postMessage(text);
  const record = (p) => p.then((v) => window.__flood.results.push(v));
  const send = (cmd, sentKey, bytes) =>
      fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST',
          body: jsonArray(bytes), headers: {'Content-Type': 'application/json',
          'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': sentKey,
          'Shell-Channel-Id': '7'}})
        .then((r) => r.text(), (e) => 'failed: ' + e);
  const message = (cmd, sentKey, bytes) => {
    let ids = [1, 2], answered = null;
    if (bridge) {
      answered = new Promise((resolve) => {
        ids = [bridge.transformCallback(resolve, true), bridge.transformCallback(resolve, true)];
      });
    }
    post('{"cmd":' + JSON.stringify(cmd) + ',"callback":' + ids[0] + ',"error":' + ids[1] +
         ',"options":{"headers":{"Shell-Channel-Id":"7"}},"__SHELL_INVOKE_KEY__":' +
         JSON.stringify(sentKey) + ',"payload":' + jsonArray(bytes) + '}');
    return answered;
  };

  send('plugin:event|listen', 'wrong-key-0123456789', 44 * MiB);  // ends as a failed load
  record(send('plugin:event|listen', key, 42 * MiB));
  record(send('plugin:__SHELL_CHANNEL__|fetch', key, 42 * MiB));
  message('plugin:event|listen', 'wrong-key-0123456789', 30 * MiB);
  const refused = message('plugin:event|listen', key, 30 * MiB);
  if (refused) record(refused);
  message('plugin:__SHELL_CHANNEL__|fetch', key, 68 * MiB);
}
</script></body></html>)";

// The floor on the same page and flood: {rss_kib before, hwm_kib after}.
json run_floor(const std::string& url) {
  const std::string home = fresh_temp_dir();
  const std::string command = "env XDG_DATA_HOME=" + home + "/data XDG_CACHE_HOME=" + home +
                              "/cache XDG_CONFIG_HOME=" + home +
                              "/config GSK_RENDERER=cairo WEBKIT_DISABLE_COMPOSITING_MODE=1 "
                              "GTK_A11Y=none NO_AT_BRIDGE=1 timeout 240 " TALMO_HOSTILE_FLOOR " '" +
                              url + "' 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return json::parse(output, nullptr, false);
}

size_t count_of(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != text.npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST(HostileInput, AFloodFromARemotePageCostsNoMoreThanTheEngineSpendsAndDisturbsNothing) {
  HttpsServer::instance().set_page("/hostile.html", Page{.body = kFloodPage});
  const std::string page = remote_url("/hostile.html");

  json floor = run_floor(page);
  ASSERT_TRUE(floor.contains("hwm_kib")) << "the floor did not finish: " << floor;
  const int64_t floor_growth = floor["hwm_kib"].get<int64_t>() - floor["rss_kib"].get<int64_t>();

  HostOptions options = local_page();
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows[0]["label"] = "main";
  windows.push_back(
      {{"label", "remote"}, {"title", "Remote"}, {"width", 600}, {"height", 400}, {"url", page}});
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  HostProcess host(options);
  wait_for_page(host, "app://localhost/");
  auto in_remote = [&](const std::string& script) {
    return host.call({{"op", "eval"}, {"label", "remote"}, {"script", script}}, 120s);
  };
  for (int i = 0; i < 600 && in_remote("return !!window.__flood && !!window.isShell;") != true; ++i)
    std::this_thread::sleep_for(50ms);
  const std::string key = host.call({{"op", "invoke-key"}});

  const Memory before = memory_of(host.pid());
  ASSERT_EQ(in_remote("startFlood(" + json(key).dump() + "); return true;"), true);

  // The flood has ended when every part of it had its effect: the three
  // answers reached the page, and the three drops were reported.
  json results;
  for (int i = 0; i < 2400 && results.is_null(); ++i) {
    results =
        in_remote("return window.__flood.results.length === 3 ? window.__flood.results : null;");
    if (results.is_null()) std::this_thread::sleep_for(100ms);
  }
  for (int i = 0; i < 2400; ++i) {
    const std::string err = host.stderr_text();
    if (count_of(err, "wrong invoke key") >= 2 &&
        count_of(err, "larger than the request size limit") >= 1)
      break;
    std::this_thread::sleep_for(100ms);
  }
  const auto flood_ended = std::chrono::steady_clock::now();
  const Memory after = memory_of(host.pid());

  // A local call is answered at once.
  json local = host.eval(std::string(kPrelude) +
                         "return (await I.invoke('plugin:test|echo', 'after')).value;");
  const auto local_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - flood_ended);
  EXPECT_EQ(local, "after");

  // Refused from the headers alone, each with its own answer.
  ASSERT_TRUE(results.is_array()) << "the flood's answers never arrived";
  std::multiset<std::string> answers;
  for (const json& r : results) answers.insert(r.is_string() ? r.get<std::string>() : r.dump());
  EXPECT_EQ(answers, (std::multiset<std::string>{
                         "\"Command plugin:event|listen not allowed by ACL\"", "\"data not found\"",
                         "Command plugin:event|listen not allowed by ACL"}));
  const std::string err = host.stderr_text();
  EXPECT_EQ(count_of(err, "wrong invoke key"), 2u) << err;
  EXPECT_EQ(count_of(err, "larger than the request size limit"), 1u) << err;

  const int64_t growth = after.hwm_kib - before.rss_kib;
  std::cout << "[hostile] 256 MiB flood: UI process peak grew " << growth / kMiB << " MiB (floor "
            << floor_growth / kMiB << " MiB); a local call answered " << local_ms.count()
            << " ms after the flood ended\n";
  RecordProperty("growth_kib", std::to_string(growth));
  RecordProperty("floor_growth_kib", std::to_string(floor_growth));
  EXPECT_LE(growth, floor_growth + kAllowanceKib);

  // A close request still closes, and the other window carries on.
  host.call({{"op", "close"}, {"label", "remote"}});
  EXPECT_TRUE(host.wait_event([](const json& e) {
    return e.value("event", "") == "window" && e.value("label", "") == "remote" &&
           e.value("kind", "") == "destroyed";
  }));
  EXPECT_EQ(host.call({{"op", "windows"}}), json::array({"main"}));
  // A local page's body over the size limit gets the ordinary error answer.
  EXPECT_EQ(
      host.eval(std::string(kPrelude) +
                "return await settle(I.invoke('plugin:test|echo', new Uint8Array(33 << 20)));"),
      json({{"err", "the request body is larger than the limit of 32 MiB"}}));
  EXPECT_EQ(
      host.eval(std::string(kPrelude) + "return (await I.invoke('plugin:test|echo', 2)).value;"),
      2);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// A text far over the size limit is dropped where the page posted it: the UI
// process never holds it, and the page's next request is answered at once.
TEST(HostileInput, AnOversizedTextNeverReachesTheUiProcess) {
  HttpsServer::instance().set_page("/oversized.html", Page{.body = "<p>oversized</p>"});
  HostOptions options = local_page();
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows[0]["label"] = "main";
  windows.push_back({{"label", "remote"},
                     {"title", "Remote"},
                     {"width", 600},
                     {"height", 400},
                     {"url", remote_url("/oversized.html")}});
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  HostProcess host(options);
  wait_for_page(host, "app://localhost/");
  auto in_remote = [&](const std::string& script) {
    return host.call({{"op", "eval"}, {"label", "remote"}, {"script", script}}, 120s);
  };
  json ready;
  for (int i = 0; i < 600 && ready != true; ++i) {
    ready = in_remote("return !!window.isShell && document.readyState === 'complete';");
    if (ready != true) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(ready, true);

  const Memory before = memory_of(host.pid());
  json sent = in_remote(R"(
    const I = window.__SHELL_INTERNALS__;
    const text = '{"cmd":"plugin:event|listen","callback":1,"error":2,' +
        '"__SHELL_INVOKE_KEY__":"not-the-key-01234567","payload":"' +
        'x'.repeat(256 << 20) + '"}';
    const start = performance.now();
    window.ipc.postMessage(text);
    const answer = await I.invoke('plugin:event|listen',
        {event: 'e', target: {kind: 'Any'}, handler: 1}).catch((e) => e);
    return {answer, ms: performance.now() - start};)");
  for (int i = 0;
       i < 600 && count_of(host.stderr_text(), "larger than the request size limit") == 0; ++i)
    std::this_thread::sleep_for(50ms);
  const Memory after = memory_of(host.pid());

  EXPECT_EQ(sent["answer"], "Command plugin:event|listen not allowed by ACL");
  EXPECT_LT(sent["ms"].get<double>(), 1000.0);
  EXPECT_EQ(count_of(host.stderr_text(), "larger than the request size limit"), 1u)
      << host.stderr_text();
  const int64_t growth = after.hwm_kib - before.rss_kib;
  std::cout << "[hostile] 256 MiB text: UI process peak grew " << growth / kMiB
            << " MiB; the next invoke was answered in " << sent["ms"] << " ms\n";
  EXPECT_LE(growth, 128 * kMiB);

  host.call({{"op", "close"}, {"label", "remote"}});
  EXPECT_TRUE(host.wait_event([](const json& e) {
    return e.value("event", "") == "window" && e.value("label", "") == "remote" &&
           e.value("kind", "") == "destroyed";
  }));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
