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

std::string js(const json& value) {
  return value.dump();
}

// Runs each [name, code] pair's code (an expression giving a promise) and
// returns {name: {ok} or {err}}.
json settle_all(HostProcess& host, const std::string& pairs) {
  return host.eval(std::string(kPrelude) + "const out = {};\n" + "for (const [name, run] of " +
                   pairs + ") out[name] = await settle(run());\nreturn out;");
}

TEST(Authorisation, RemotePagesGetNoGroupCommandButTheChannelFetch) {
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  open_page(host, remote_url("/plain.html"));
  json results = settle_all(host, R"([
    ['listen', () => I.invoke('plugin:event|listen', {event: 'x', target: {kind: 'Any'}, handler: 1})],
    ['print', () => window.print()],
    ['granted locally', () => I.invoke('plugin:test|echo')],
    ['app command', () => I.invoke('my_command')],
    ['fetch', () => I.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                             {headers: {'Shell-Channel-Id': '4000000000'}})],
    ['fetch without id', () => I.invoke('plugin:__SHELL_CHANNEL__|fetch', null)],
  ])");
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
  EXPECT_EQ(results,
            json({
                {"maximize", {{"ok", nullptr}}},
                {"drag", {{"err", "Command plugin:window|start_dragging not allowed by ACL"}}},
                {"tray", {{"err", "plugin tray not found"}}},
                {"store", {{"err", "Command plugin:store|get not allowed by ACL"}}},
                {"no command", {{"err", "Command plugin:event not allowed by ACL"}}},
            }));
}

TEST(Authorisation, AWrongInvokeKeyIsNeverAnswered) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  std::string key = host.call({{"op", "invoke-key"}});
  const std::string wrong = "wrong-key-0123456789";
  // Even a command that would be refused gets no answer.
  json state = host.eval(std::string(kPrelude) + "return await pending(rawInvoke(" +
                         js("plugin:window|start_dragging") + ", " + js(wrong) + "), 1500);");
  EXPECT_EQ(state, "pending");
  // The engine's helper processes share the stream and may add lines of their own.
  std::string errors = host.stderr_text();
  std::istringstream lines(errors);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("talmo")) ours.push_back(line);
  ASSERT_EQ(ours.size(), 1u) << errors;
  EXPECT_NE(ours[0].find("invoke key"), std::string::npos) << errors;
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

// A frame is judged by its own URL, whatever page embeds it, and whichever
// transport it uses.
TEST(Authorisation, FramesAreJudgedByTheirOwnUrl) {
  serve_agent_page("/agent.html");
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  // In the frame: the same request by the scheme and, hand-made, by postMessage
  // with callbacks of the main page.
  const std::string both_ways = std::string(kPrelude) + R"(
    const key = )" + js(key) + R"(;
    const frame = await openFrame(FRAME);
    const scheme = await inFrame(frame, `
      const r = await rawInvoke('plugin:test|echo', ${JSON.stringify(key)}, {body: '{}'});
      return r.response === 'ok' ? {ok: JSON.parse(r.body).url} : {err: JSON.parse(r.body)};`);
    const answer = new Promise((resolve) => {
      const callback = I.transformCallback((v) => resolve({ok: v.url}), true);
      const error = I.transformCallback((e) => resolve({err: e}), true);
      inFrame(frame, `window.ipc.postMessage(${JSON.stringify(JSON.stringify({
        cmd: 'plugin:test|echo', callback, error, payload: {}, __SHELL_INVOKE_KEY__: key,
        url: 'app://localhost/local.html'}))}); return true;`);
    });
    return {scheme: scheme.ok, message: await answer};)";
  auto in_frame = [&](const std::string& frame_url) {
    std::string script = both_ways;
    script.replace(script.find("FRAME"), 5, js(frame_url));
    return host.eval(script);
  };
  json refused = {{"err", "Command plugin:test|echo not allowed by ACL"}};
  // A remote frame in the local page.
  EXPECT_EQ(in_frame(remote_url("/agent.html")), json({{"scheme", refused}, {"message", refused}}));
  // A local frame in the local page: the frame's own URL reaches the command.
  EXPECT_EQ(in_frame("app://localhost/agent.html"),
            json({{"scheme", {{"ok", "app://localhost"}}},
                  {"message", {{"ok", "app://localhost/agent.html"}}}}));
  // A local frame in a remote page.
  open_page(host, remote_url("/plain.html"));
  EXPECT_EQ(in_frame("app://localhost/agent.html"),
            json({{"scheme", {{"ok", "app://localhost"}}},
                  {"message", {{"ok", "app://localhost/agent.html"}}}}));
}

// A page can keep a frame's postMessage entry point and navigate the frame to
// a local page; the kept function belongs to the old document and must not
// speak with the new one's URL.
TEST(Authorisation, AKeptEntryPointOfANavigatedFrameIsDropped) {
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  open_page(host, remote_url("/plain.html"));
  json result = host.eval(std::string(kPrelude) + R"(
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const kept = frame.contentWindow.ipc.postMessage;
    const ready = new Promise((resolve) => addEventListener('message', (e) => {
      if (e.data && e.data.ready) resolve();
    }));
    frame.src = 'app://localhost/agent.html';
    await ready;
    const answer = new Promise((resolve) => {
      const callback = I.transformCallback((v) => resolve({ok: v.url}), true);
      const error = I.transformCallback((e) => resolve({err: e}), true);
      kept(JSON.stringify({cmd: 'plugin:test|echo', callback, error, payload: {},
                           __SHELL_INVOKE_KEY__: )" +
                          js(key) + R"(}));
    });
    return await Promise.race([answer, sleep(2000).then(() => 'dropped')]);)");
  EXPECT_EQ(result, "dropped");
}

}  // namespace
}  // namespace talmo::e2e
