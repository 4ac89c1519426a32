// Which page may run which command, judged in a real web view.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// The JSON text doubles as a JavaScript literal, so a string spliced into a script arrives quoted
// and escaped: a"b becomes "a\"b".
std::string js(const json& value) {
  return value.dump();
}

// Runs each [name, code] pair's code (an expression giving a promise) and
// returns {name: {ok} or {err}}.
json settle_all(HostProcess& host, const std::string& pairs) {
  // Each pair holds a function, not a started promise, so a command begins once the one before it
  // has settled. A refusal becomes an err entry, and the later pairs still run.
  return host.eval(std::string(kPrelude) + "const out = {};\n" + "for (const [name, run] of " +
                   pairs + ") out[name] = await settle(run());\nreturn out;");
}

TEST(Authorisation, RemotePagesGetNoGroupCommandButTheChannelFetch) {
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  open_page(host, remote_url("/plain.html"));
  // The local page may run plugin:test|echo, so its refusal here comes from the page being remote.
  // No body is queued under id 4000000000, as nothing here starts a channel.
  json results = settle_all(host, R"([
    ['listen', () => I.invoke('plugin:event|listen', {event: 'x', target: {kind: 'Any'}, handler: 1})],
    ['print', () => window.print()],
    ['granted locally', () => I.invoke('plugin:test|echo')],
    ['app command', () => I.invoke('my_command')],
    ['fetch', () => I.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                             {headers: {'Shell-Channel-Id': '4000000000'}})],
    ['fetch without id', () => I.invoke('plugin:__SHELL_CHANNEL__|fetch', null)],
  ])");
  // The last two errors are the fetch command's own, one for an unknown id and one for an absent
  // header, which shows that the call got past the ACL.
  EXPECT_EQ(results,
            json({
                {"listen", {{"err", "Command plugin:event|listen not allowed by ACL"}}},
                {"print", {{"err", "Command plugin:webview|print not allowed by ACL"}}},
                {"granted locally", {{"err", "Command plugin:test|echo not allowed by ACL"}}},
                {"app command", {{"err", "Command my_command not found"}}},
                {"fetch", {{"err", "data not found"}}},
                {"fetch without id", {{"err", "missing channel id header"}}},
            }));
}

TEST(Authorisation, LocalPagesGetTheGrantedCommandsOnly) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json results = settle_all(host, R"([
    ['maximize', () => I.invoke('plugin:window|internal_toggle_maximize')],
    ['drag', () => I.invoke('plugin:window|start_dragging')],
    ['tray', () => I.invoke('plugin:tray|new')],
    ['store', () => I.invoke('plugin:store|get')],
    ['no command', () => I.invoke('plugin:event')],
  ])");
  // A plugin that does not exist is reported as such, while drag and store are stopped by the ACL,
  // so the two failures keep distinct texts. A name with no | part is refused under the name as
  // sent.
  EXPECT_EQ(results,
            json({
                {"maximize", {{"ok", nullptr}}},
                {"drag", {{"err", "Command plugin:window|start_dragging not allowed by ACL"}}},
                {"tray", {{"err", "plugin tray not found"}}},
                {"store", {{"err", "Command plugin:store|get not allowed by ACL"}}},
                {"no command", {{"err", "Command plugin:event not allowed by ACL"}}},
            }));
}

// A hand-made fetch with a wrong key fails as a load at once (nothing is held
// for it); by postMessage, where the page's own transport sends a failed
// request next, the same key gets no answer at all, even for a command that
// would be refused. A genuine message sent after it is answered, so the
// wrong one had its turn.
TEST(Authorisation, AWrongInvokeKeyIsNeverAnswered) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  std::string key = host.call({{"op", "invoke-key"}});
  const std::string wrong = "wrong-key-0123456789";
  json state = host.eval(std::string(kPrelude) + "const KEY = " + js(key) +
                         ", WRONG = " + js(wrong) + ";\n" + R"(
    const cmd = 'plugin:window|start_dragging';
    const fetched = await rawInvoke(cmd, WRONG).then(() => 'answered', () => 'failed');
    let wrongAnswered = false;
    const mark = () => { wrongAnswered = true; };
    const post = (key, callback, error) => window.ipc.postMessage(JSON.stringify(
        {cmd, callback, error, payload: {}, __SHELL_INVOKE_KEY__: key}));
    post(WRONG, I.transformCallback(mark, true), I.transformCallback(mark, true));
    const genuine = await new Promise((resolve) => {
      const done = I.transformCallback(resolve, true);
      post(KEY, done, done);
    });
    return {fetched, genuine, wrongAnswered};)");
  EXPECT_EQ(state, json({{"fetched", "failed"},
                         {"genuine", "Command plugin:window|start_dragging not allowed by ACL"},
                         {"wrongAnswered", false}}));
  // The engine's helper processes share the stream and may add lines of their own.
  std::string errors = host.stderr_text();
  std::istringstream lines(errors);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("talmo")) ours.push_back(line);
  ASSERT_EQ(ours.size(), 2u) << errors;
  for (const std::string& line : ours)
    EXPECT_NE(line.find("invoke key"), std::string::npos) << errors;
  EXPECT_EQ(errors.find(key), std::string::npos);
  EXPECT_EQ(errors.find(wrong), std::string::npos);
}

TEST(Authorisation, TheAppSchemeWithAnotherHostIsRemote) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  open_page(host, "app://other/local.html");
  json result =
      host.eval(std::string(kPrelude) + "return await settle(I.invoke('plugin:test|echo'));");
  EXPECT_EQ(result, json({{"err", "Command plugin:test|echo not allowed by ACL"}}));
}

// A frame is judged by its own URL (the Origin its requests carry), whatever
// page embeds it.
TEST(Authorisation, FramesAreJudgedByTheirOwnUrl) {
  serve_agent_page("/agent.html");
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  // The embedding page fills in the inner template, so the frame receives the key as a quoted
  // literal. The key is the right one, so a refusal here is about the origin. On success body.url
  // is the URL the command was given, a bare origin without a path.
  const std::string by_scheme = std::string(kPrelude) + R"(
    const frame = await openFrame(FRAME);
    return await inFrame(frame, `
      const r = await rawInvoke('plugin:test|echo', ${JSON.stringify()" +
                                js(key) + R"()}, {body: '{}'});
      const body = JSON.parse(r.body);
      return r.response === 'ok' ? body.url : 'refused: ' + body;`);)";
  // Works on a copy, so by_scheme keeps its FRAME marker for the next call. The 5 is the marker's
  // length, and js() supplies the quotes around the URL.
  auto in_frame = [&](const std::string& frame_url) {
    std::string script = by_scheme;
    script.replace(script.find("FRAME"), 5, js(frame_url));
    return host.eval(script);
  };
  // A remote frame in the local page.
  EXPECT_EQ(in_frame(remote_url("/agent.html")),
            json({{"ok", "refused: Command plugin:test|echo not allowed by ACL"}}));
  // A local frame in the local page, and in a remote page.
  EXPECT_EQ(in_frame("app://localhost/agent.html"), json({{"ok", "app://localhost"}}));
  open_page(host, remote_url("/plain.html"));
  EXPECT_EQ(in_frame("app://localhost/agent.html"), json({{"ok", "app://localhost"}}));
}

// The postMessage entry point exists in the main frame only: no frame of the
// service page, of its own origin or another, nor a frame navigated on to a
// local page, gets one (nor the bridge's scripts).
TEST(Authorisation, FramesOfTheServicePageHaveNoEntryPoint) {
  serve_agent_page("/agent.html");
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  open_page(host, remote_url("/plain.html"));
  // The ready listener is added before src changes, so the message cannot be missed. It matches on
  // same.contentWindow, which stays the same object when the frame navigates. Without that wait
  // the last probe could still run in the old document.
  json result = host.eval(std::string(kPrelude) + R"(
    const probe = `return ['ipc' in window, typeof window.isShell, location.href];`;
    const out = {};
    const same = await openFrame()" +
                          js(remote_url("/agent.html")) + R"();
    out.same = await inFrame(same, probe);
    const cross = await openFrame('app://localhost/agent.html');
    out.cross = await inFrame(cross, probe);
    // A frame that moves on to a local page after the page took hold of it.
    const ready = new Promise((resolve) => addEventListener('message', function h(e) {
      if (e.source === same.contentWindow && e.data && e.data.ready) {
        removeEventListener('message', h);
        resolve();
      }
    }));
    same.src = 'app://localhost/agent.html';
    await ready;
    out.moved = await inFrame(same, probe);
    return out;)");
  // The URL in each result shows which document answered: moved must report the app page although
  // that frame began at the remote one.
  EXPECT_EQ(result,
            json({{"same", {{"ok", {false, "undefined", remote_url("/agent.html")}}}},
                  {"cross", {{"ok", {false, "undefined", "app://localhost/agent.html"}}}},
                  {"moved", {{"ok", {false, "undefined", "app://localhost/agent.html"}}}}}));
}

}  // namespace
}  // namespace talmo::e2e
