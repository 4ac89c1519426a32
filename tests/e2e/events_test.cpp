// Events between the shell and a real page: listening, targets, unlisten, and
// the window's own events.
#include <gtest/gtest.h>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

// listen(event, target) registers a listener whose deliveries collect in
// window.heard[<its id>]; the delivered object is shared between listeners,
// so each keeps a copy.
const std::string kEvents = std::string(kPrelude) + R"(
  window.heard = window.heard || {};
  async function listen(event, target = {kind: 'Any'}) {
    const got = [];
    const handler = I.transformCallback((e) => got.push({...e}));
    const id = await I.invoke('plugin:event|listen', {event, target, handler});
    heard[id] = got;
    return id;
  }
  const invoke = (cmd, args) => I.invoke('plugin:event|' + cmd, args);
)";

// Puts the helpers in front of `body`, so each call defines `listen` and `invoke` afresh. What one
// call recorded is still there for the next, because `window.heard` is kept when it already
// exists.
json run(HostProcess& host, const std::string& body) {
  return host.eval(kEvents + body);
}

// GoogleTest builds a new fixture for each test, so every test gets its own host process and a
// page with no listeners left from another test. The constructor waits for the page, so a test
// body can run scripts at once.
class Events : public ::testing::Test {
 protected:
  Events() : host(local_page()) { wait_for_page(host, "app://localhost/"); }
  HostProcess host;
};

TEST_F(Events, ListenersGetConsecutiveIdsAndEachSeesItsOwnId) {
  // Only `b` is waited for: `a` was registered first and is expected to have been served by then.
  json result = run(host, R"(
    const a = await listen('ping'), b = await listen('ping');
    await invoke('emit', {event: 'ping', payload: {n: 1}});
    while (heard[b].length === 0) await sleep(20);
    return {consecutive: b === a + 1, a: heard[a], b: heard[b], aid: a, bid: b};)");
  EXPECT_EQ(result["consecutive"], true);
  // The whole array is compared, so a second copy of the event would fail as well as a wrong id.
  EXPECT_EQ(result["a"],
            json({{{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", result["aid"]}}}));
  EXPECT_EQ(result["b"],
            json({{{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", result["bid"]}}}));
}

// A page listener that throws costs only its own run: what comes after it in
// the same delivery, and the deliveries of later turns, still arrive.
TEST_F(Events, AListenerThatThrowsStopsNoLaterDelivery) {
  // Each round emits `boom` before `ping`, so the throwing listener runs ahead of each awaited
  // delivery. A lost `ping` shows as a wait that doesn't end, not as a wrong list.
  json result = run(host, R"(
    const thrower = I.transformCallback(() => { throw new Error('listener fault'); });
    await I.invoke('plugin:event|listen', {event: 'boom', target: {kind: 'Any'}, handler: thrower});
    const ping = await listen('ping');
    for (const n of [1, 2, 3]) {
      await invoke('emit', {event: 'boom', payload: null});
      await invoke('emit', {event: 'ping', payload: {n}});
    }
    while (heard[ping].length < 3) await sleep(20);
    return heard[ping].map((e) => e.payload.n);)");
  EXPECT_EQ(result, json({1, 2, 3}));
}

TEST_F(Events, EmitToAWindowReachesItsLabelAndWindowListenersAndEveryAnyListener) {
  json result = run(host, R"(
    const targets = {
      any: {kind: 'Any'}, anyLabel: {kind: 'AnyLabel', label: 'main'},
      window: {kind: 'Window', label: 'main'}, webview: {kind: 'Webview', label: 'main'},
      webviewWindow: {kind: 'WebviewWindow', label: 'main'},
      otherWindow: {kind: 'Window', label: 'other'}, app: {kind: 'App'},
    };
    const ids = {};
    for (const [name, target] of Object.entries(targets)) ids[name] = await listen('sel', target);
    await invoke('emit_to', {target: {kind: 'Window', label: 'main'}, event: 'sel', payload: 1});
    // A final emit to every listener marks the end of the deliveries.
    const marker = await listen('done');
    await invoke('emit', {event: 'done'});
    while (heard[marker].length === 0) await sleep(20);
    return Object.keys(ids).filter((name) => heard[ids[name]].length > 0);)");
  // `Object.keys` keeps insertion order, so the names come in the order of `targets`. The webview
  // kinds stay silent although their label is also `main`: the kind has to match, not just the
  // label.
  EXPECT_EQ(result, json({"any", "anyLabel", "window"}));
}

TEST_F(Events, AfterUnlistenAnEmitNoLongerListsTheId) {
  // `kept` is registered after `gone`, so its delivery marks the point where a stray one to `gone`
  // would have shown.
  json result = run(host, R"(
    const gone = await listen('tick'), kept = await listen('tick');
    await invoke('unlisten', {event: 'tick', eventId: gone});
    await invoke('emit', {event: 'tick'});
    while (heard[kept].length === 0) await sleep(20);
    return {gone: heard[gone].length, kept: heard[kept].length,
            entryStays: gone in window.__internal_unstable_listeners_object_id__.tick};)");
  // `entryStays` tests the key alone: unlistening through the shell leaves the id in the page's
  // own table.
  EXPECT_EQ(result, json({{"gone", 0}, {"kept", 1}, {"entryStays", true}}));
}

TEST_F(Events, EventNamesAreCheckedByTheNameRule) {
  json result = run(host, R"(
    const refused = await settle(listen('has space'));
    const name = '\u00e99-/:_';
    const id = await listen(name);
    await invoke('emit', {event: name, payload: 'x'});
    while (heard[id].length === 0) await sleep(20);
    return {refused, payload: heard[id][0].payload};)");
  EXPECT_EQ(result["refused"],
            json({{"err",
                   "invalid args `event` for command `listen`: Event name must include only "
                   "alphanumeric characters, `-`, `/`, `:` and `_`."}}));
  EXPECT_EQ(result["payload"], "x");
}

// A page listening for the close request of its window decides: the window
// stays open and the page hears the request. An "Any" listener hears it too
// but does not hold the window.
TEST_F(Events, ACloseRequestListenerOfTheWindowKeepsItOpen) {
  // The ids go on `window` because a script's local constants are gone when the next script runs.
  run(host, R"(
    window.ids = [await listen('shell://close-requested', {kind: 'Window', label: 'main'}),
                  await listen('shell://close-requested')];)");
  host.call({{"op", "close"}});
  // The payloads are null themselves, but they come back inside an array, which ends the polling
  // where a bare null would continue it.
  json heard = host.eval_until(kEvents + R"(
    return ids.every((id) => heard[id].length > 0) ? ids.map((id) => heard[id][0].payload) : null;)");
  EXPECT_EQ(heard, json({nullptr, nullptr}));
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));
}

// Starts its own host instead of using the fixture, since the environment must be set before the
// process starts.
TEST(EventsClose, AnAnyListenerDoesNotKeepTheWindowOpen) {
  HostOptions options = local_page();
  options.env["TALMO_TEST_PREVENT_EXIT"] = "1";
  HostProcess host(options);
  wait_for_page(host, "app://localhost/");
  host.eval(kEvents + "await listen('shell://close-requested'); return true;");
  host.call({{"op", "close"}});
  // The window list is read only after this event, and the host must still be running to answer.
  ASSERT_TRUE(host.wait_event("exit-requested"));
  EXPECT_EQ(host.call({{"op", "windows"}}), json::array());
}

TEST_F(Events, ResizeReachesWindowListenersInPhysicalPixels) {
  run(host, R"(
    window.ids = {window: await listen('shell://resize', {kind: 'Window', label: 'main'}),
                  webview: await listen('shell://resize', {kind: 'Webview', label: 'main'})};)");
  host.call({{"op", "resize"}, {"width", 900}, {"height", 700}});
  double scale = host.call({{"op", "size"}})["scale"];
  // The request is in logical pixels: at scale 2, 900 × 700 is expected as 1800 × 1400.
  json expected = {{"width", int(900 * scale)}, {"height", int(700 * scale)}};
  // Several resize events may arrive, so this polls the latest until its width fits; the height is
  // left to the comparison below.
  json last = host.eval_until(kEvents +
                              "const got = heard[ids.window];\n"
                              "const last = got.length ? got[got.length - 1].payload : null;\n"
                              "return last && last.width === " +
                              expected["width"].dump() + " ? last : null;");
  EXPECT_EQ(last, expected);
  // Read after the window listener has heard the resize, so a count of zero means the webview
  // target was passed over.
  EXPECT_EQ(host.eval(kEvents + "return heard[ids.webview].length;"), 0);
}

}  // namespace
}  // namespace talmo::e2e
