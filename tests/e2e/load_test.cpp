// The shell under load from pages: floods of invokes and events from a local
// page, and a remote page flooding refused commands next to a local one.
// Timings and memory are printed for the record, never asserted.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// These tests load the bridge from inside web pages: a script starts many invokes, tallies the
// outcomes in the page and returns one JSON object that the test checks. The first test floods
// from the local page and looks for lost, mixed-up or repeated answers. The second measures local
// round trips three times, with the remote page idle, computing, and flooding refused commands.
// Both wait for the bridge before the first script, because the scripts use its internals
// directly.
constexpr const char* kLocalWindow =
    R"({"label":"main","title":"Talmo","width":1200,"height":800,"url":"local.html"})";

// The argument must be a whole JSON array, as it replaces the configured window list. Without a
// setup hook the host opens just these windows. The echo grant covers local pages of `main` only,
// which is why the same command is refused to a remote page in the second test.
HostOptions local_page_options(const std::string& windows) {
  HostOptions options;
  options.env["TALMO_TEST_WINDOWS"] = windows;
  options.env["TALMO_TEST_SETUP"] = "none";
  options.env["TALMO_TEST_ALLOW"] = R"(["plugin:load|echo"])";
  return options;
}

// Waits until the page's bridge is in place.
void wait_for_bridge(HostProcess& host, const std::string& label = "main") {
  // Yields null, not an error, while the bridge or the document is incomplete, so the loop below
  // simply tries again.
  const std::string ready =
      "return window.__SHELL_INTERNALS__ && typeof window.__SHELL_INTERNALS__.invoke === "
      "'function' && document.readyState === 'complete' ? true : null;";
  // The pauses alone add up to 20 seconds (400 times 50 ms); the calls come on top.
  for (int i = 0; i < 400; ++i) {
    try {
      if (host.call({{"op", "eval"}, {"label", label}, {"script", ready}}) == true) return;
    } catch (const std::exception&) {
      // Between documents.
    }
    std::this_thread::sleep_for(50ms);
  }
  // FAIL returns without a value, so this helper has to stay void.
  FAIL() << "no bridge in " << label;
}

// Counts answers that find no callback: a second answer to one request would
// land there. Installed once per page.
constexpr const char* kCountStrayAnswers = R"(
  if (!window.__strays) {
    window.__strays = 0;
    const warn = console.warn;
    console.warn = (...args) => {
      if (String(args[0]).startsWith("Couldn't find callback id")) window.__strays++;
      else warn(...args);
    };
  }
)";

// Fires `n` echo invokes at once; every one must come back with its own number.
std::string invoke_flood(int n) {
  // Each invoke sends its index and must get it back: if request 7 resolves with 8, it counts as
  // wrong, and a rejection counts as failed. allSettled keeps one rejection from hiding the other
  // results. The time is taken before the 300 ms wait, so the wait does not inflate it. Pending
  // compares the callback table with its size at the start, so callbacks left by earlier scripts
  // do not count.
  return std::string(kCountStrayAnswers) + R"(
    const internals = window.__SHELL_INTERNALS__;
    const pendingBefore = internals.callbacks.size;
    const started = performance.now();
    const results = await Promise.allSettled(Array.from({length: )" +
         std::to_string(n) + R"(},
        (_, i) => internals.invoke('plugin:load|echo', {value: i})));
    const ms = performance.now() - started;
    let failed = 0, wrong = 0;
    results.forEach((r, i) => {
      if (r.status !== 'fulfilled') failed++;
      else if (r.value !== i) wrong++;
    });
    // Give a duplicate answer time to arrive.
    await new Promise((resolve) => setTimeout(resolve, 300));
    return {failed, wrong, strays: window.__strays,
            pending: internals.callbacks.size - pendingBefore, ms};
  )";
}

TEST(Load, TenThousandConcurrentInvokesAndAThousandEventsAreEachAnsweredOnce) {
  HostProcess host(local_page_options(std::string("[") + kLocalWindow + "]"));
  ASSERT_TRUE(host.wait_event("ready"));
  wait_for_bridge(host);

  // Warm-up, so that the memory figures compare like with like.
  json warm = host.eval(invoke_flood(1000), 120s);
  ASSERT_EQ(warm["failed"], 0) << warm;
  const int64_t rss_before = host.call({{"op", "rss"}});

  // The stray counter is set up once per page and not reset, so the check below also covers the
  // warm-up.
  json flood = host.eval(invoke_flood(10000), 170s);
  EXPECT_EQ(flood["failed"], 0) << flood;
  EXPECT_EQ(flood["wrong"], 0) << flood;
  EXPECT_EQ(flood["strays"], 0) << flood;
  EXPECT_EQ(flood["pending"], 0) << flood;  // every callback pair was consumed
  const int64_t rss_after_invokes = host.call({{"op", "rss"}});

  // The listener is in place before the first emit, or early events would be missed. The map
  // counts deliveries per index: if event 7 came twice, its size would still be 1000 but `twice`
  // would be 1. Events may arrive after their emits are answered, so the script polls for up to 10
  // seconds (200 times 50 ms), then waits a little longer for duplicates.
  json events = host.eval(std::string(kCountStrayAnswers) + R"(
    const internals = window.__SHELL_INTERNALS__;
    const seen = new Map();
    const handler = internals.transformCallback((event) => {
      seen.set(event.payload.i, (seen.get(event.payload.i) || 0) + 1);
    });
    await internals.invoke('plugin:event|listen',
                           {event: 'load-tick', target: {kind: 'Any'}, handler});
    const started = performance.now();
    const emits = await Promise.allSettled(Array.from({length: 1000},
        (_, i) => internals.invoke('plugin:event|emit', {event: 'load-tick', payload: {i}})));
    const ms = performance.now() - started;
    for (let wait = 0; wait < 200 && seen.size < 1000; ++wait)
      await new Promise((resolve) => setTimeout(resolve, 50));
    await new Promise((resolve) => setTimeout(resolve, 300));
    let twice = 0;
    for (const count of seen.values()) if (count !== 1) twice++;
    return {refused: emits.filter((e) => e.status !== 'fulfilled').length,
            delivered: seen.size, twice, strays: window.__strays, ms};
  )",
                          170s);
  EXPECT_EQ(events["refused"], 0) << events;
  EXPECT_EQ(events["delivered"], 1000) << events;
  EXPECT_EQ(events["twice"], 0) << events;
  EXPECT_EQ(events["strays"], 0) << events;

  // Still responsive afterwards.
  EXPECT_EQ(host.eval("return await window.__SHELL_INTERNALS__.invoke('plugin:load|echo', "
                      "{value: 'after'});"),
            "after");

  // Repeating the same flood helps tell memory that grows with each flood from a one-time rise.
  json again = host.eval(invoke_flood(10000), 170s);
  EXPECT_EQ(again["failed"], 0) << again;
  const int64_t rss_end = host.call({{"op", "rss"}});

  std::cout << "[load] 10000 invokes: " << flood["ms"] << " ms, again " << again["ms"]
            << " ms; 1000 emits: " << events["ms"] << " ms\n"
            << "[load] host VmRSS KiB: after warm-up " << rss_before << ", after 10000 invokes "
            << rss_after_invokes << ", after events and 10000 more " << rss_end << "\n";
  RecordProperty("rss_kib_before", std::to_string(rss_before));
  RecordProperty("rss_kib_after", std::to_string(rss_end));

  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Load, ARemotePageFloodingRefusedCommandsLeavesLocalAnswersAlone) {
  // The page must be served before the host starts, because its window loads it at start-up.
  HttpsServer::instance().set_page("/flood.html",
                                   {"<!DOCTYPE html><html><body>remote</body></html>"});
  const std::string windows =
      std::string("[") + kLocalWindow +
      R"(,{"label":"remote","title":"Remote","width":600,"height":400,"url":")" + kServiceOrigin +
      R"(/flood.html"}])";
  HostProcess host(local_page_options(windows));
  ASSERT_TRUE(host.wait_event("ready"));
  wait_for_bridge(host, "main");
  wait_for_bridge(host, "remote");

  // Sequential round trips from the local page.
  const std::string round_trips = R"(
    const internals = window.__SHELL_INTERNALS__;
    const started = performance.now();
    for (let i = 0; i < 300; ++i) {
      if (await internals.invoke('plugin:load|echo', {value: i}) !== i) return null;
    }
    return (performance.now() - started) / 300;
  )";
  // The calls run one after another, so the result is a mean latency: 600 ms in total gives 2 ms.
  // A wrong echo returns null, which the number check catches.
  json quiet_ms = host.eval(round_trips, 120s);
  ASSERT_TRUE(quiet_ms.is_number()) << quiet_ms;

  // Control: the remote page only burns its own CPU, without a bridge call, so
  // the figures below separate the shell's share from the engine's.
  json busy = host.call({{"op", "eval"}, {"label", "remote"}, {"script", R"(
    window.__busy = true;
    (async () => {
      while (window.__busy) {
        const until = performance.now() + 20;
        while (performance.now() < until) {}
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    })();
    return true;
  )"}});
  ASSERT_EQ(busy, true);
  json busy_ms = host.eval(round_trips, 120s);
  ASSERT_TRUE(busy_ms.is_number()) << busy_ms;
  // The busy loop must end before the flood starts, or its load would be counted in the flooded
  // figure too. It sees the flag after its current 20 ms slice.
  host.call(
      {{"op", "eval"}, {"label", "remote"}, {"script", "window.__busy = false; return true;"}});

  // The remote page keeps 200 refused invokes in flight until told to stop.
  json started = host.call({{"op", "eval"}, {"label", "remote"}, {"script", R"(
    const internals = window.__SHELL_INTERNALS__;
    window.__flood = {running: true, refused: 0, answered: 0, other: ''};
    (async () => {
      while (window.__flood.running) {
        const results = await Promise.allSettled(Array.from({length: 200},
            (_, i) => internals.invoke('plugin:load|echo', {value: i})));
        for (const r of results) {
          if (r.status === 'fulfilled') window.__flood.answered++;
          else if (String(r.reason).includes('not allowed')) window.__flood.refused++;
          else window.__flood.other = String(r.reason);
        }
      }
    })();
    return true;
  )"}});
  // The script returns without awaiting its loop, so the flood goes on in the page while the test
  // measures.
  ASSERT_EQ(started, true);
  std::this_thread::sleep_for(500ms);

  json flooded_ms = host.eval(round_trips, 120s);
  ASSERT_TRUE(flooded_ms.is_number()) << flooded_ms;

  // Clearing the flag lets the batch in flight finish but starts no new one. The counters move
  // only when a whole batch has settled, so three refused batches read as 600.
  json flood = host.call({{"op", "eval"}, {"label", "remote"}, {"script", R"(
    window.__flood.running = false;
    return window.__flood;
  )"}});
  EXPECT_EQ(flood["answered"], 0) << flood;  // nothing got through
  EXPECT_EQ(flood["other"], "") << flood;
  // Without at least one refusal the two checks above would also pass for a flood that never ran.
  EXPECT_GT(flood["refused"].get<int>(), 0) << flood;

  std::cout << "[load] local round trip: " << quiet_ms << " ms quiet, " << busy_ms
            << " ms while the remote page only computes, " << flooded_ms
            << " ms while the remote page had " << flood["refused"]
            << " refused invokes answered\n";
  RecordProperty("round_trip_ms_quiet", quiet_ms.dump());
  RecordProperty("round_trip_ms_remote_busy", busy_ms.dump());
  RecordProperty("round_trip_ms_flooded", flooded_ms.dump());

  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
