// The page bridge in a real web view: both transports, payload encodings,
// scheme answers, origins and late answers.
#include <gtest/gtest.h>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

std::string js(const json& value) {
  return value.dump();
}

// The scheme is blocked on postmessage.html, so its documents use postMessage.
struct Transport {
  const char* name;
  const char* page;
};
const Transport kTransports[] = {{"scheme", "local.html"}, {"postMessage", "postmessage.html"}};

TEST(Bridge, InvokeSettlesOnceAndDropsBothCallbacks) {
  for (const auto& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    HostProcess host(local_page(transport.page));
    wait_for_page(host, "app://localhost/");
    json results = host.eval(std::string(kPrelude) + R"(
      const out = [];
      for (const cmd of ['plugin:test|echo', 'plugin:test|missing']) {
        const before = new Set(I.callbacks.keys());
        const p = I.invoke(cmd, {a: 1});
        const ids = [...I.callbacks.keys()].filter((k) => !before.has(k));
        const result = await settle(p);
        out.push({registered: ids.length, left: ids.filter((k) => I.callbacks.has(k)).length,
                  ok: result.ok ? result.ok.value : null, err: result.err || null});
      }
      return out;)");
    EXPECT_EQ(results[0],
              json({{"registered", 2}, {"left", 0}, {"ok", {{"a", 1}}}, {"err", nullptr}}));
    EXPECT_EQ(results[1], json({{"registered", 2},
                                {"left", 0},
                                {"ok", nullptr},
                                {"err", "Command missing not found"}}));
  }
}

TEST(Bridge, BytesTravelRawByTheSchemeAndAsNumbersByPostMessage) {
  const std::string script = std::string(kPrelude) + R"(
    const echo = async (payload) => {
      const r = await I.invoke('plugin:test|echo', payload);
      return {kind: r.kind, value: r.value, contentType: r.contentType};
    };
    return [await echo(new Uint8Array([1, 2, 255])), await echo([1, 2, 3])];)";
  struct Case {
    const char* page;
    json typed, array;
  } cases[] = {
      {"local.html",
       {{"kind", "bytes"}, {"value", {1, 2, 255}}, {"contentType", "application/octet-stream"}},
       {{"kind", "bytes"}, {"value", {1, 2, 3}}, {"contentType", "application/octet-stream"}}},
      {"postmessage.html",
       {{"kind", "json"}, {"value", {1, 2, 255}}, {"contentType", ""}},
       {{"kind", "json"}, {"value", {1, 2, 3}}, {"contentType", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    HostProcess host(local_page(c.page));
    wait_for_page(host, "app://localhost/");
    json results = host.eval(script);
    EXPECT_EQ(results[0], c.typed);
    EXPECT_EQ(results[1], c.array);
  }
}

TEST(Bridge, SchemeAnswersOtherMethodsWith405AndCrossOriginHeaders) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  // The page is of another origin than the scheme: the answer is readable
  // only because it allows every origin.
  json answer = host.eval(std::string(kPrelude) + "return await rawInvoke('plugin:test|echo', " +
                          js(key) + ", {method: 'GET'});");
  EXPECT_EQ(answer, json({{"status", 405},
                          {"response", nullptr},
                          {"type", "text/plain"},
                          {"body", "only POST and OPTIONS are allowed"}}));
  // Shell-Response is exposed to such pages: an ordinary answer shows it.
  json ok = host.eval(std::string(kPrelude) + "return await rawInvoke('plugin:test|echo', " +
                      js(key) + ", {body: '{}'});");
  EXPECT_EQ(ok["response"], "ok");
}

TEST(Bridge, AnOpaqueOriginIsRefusedWithoutFallingBack) {
  // A sandboxed document has an opaque origin; its requests carry "Origin: null".
  HttpsServer::instance().set_page(
      "/sandboxed.html", Page{.body = "<!DOCTYPE html><p>sandboxed</p>",
                              .headers = {{"Content-Security-Policy", "sandbox allow-scripts"}}});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  open_page(host, remote_url("/sandboxed.html"));
  json results = host.eval(std::string(kPrelude) + R"(
    const first = await settle(I.invoke('plugin:test|echo'));
    // Had the first failure switched to postMessage, this one would be judged
    // by the frame URL and refused by the ACL instead.
    const second = await settle(I.invoke('plugin:test|echo'));
    return [self.origin, first, second];)");
  json refused = {{"err", "Origin header is not a valid URL"}};
  EXPECT_EQ(results, json({"null", refused, refused}));
}

TEST(Bridge, CommandNamesRoundTripExactly) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  const std::string name = "my|cmd:x/y?z#w%41 \u00e9|plugin:";
  json result =
      host.eval(std::string(kPrelude) + "return await settle(I.invoke(" + js(name) + "));");
  EXPECT_EQ(result, json({{"err", "Command " + name + " not found"}}));
}

// Bodies on both sides of the size where the shell gives a body room for its
// whole limit, and at the limit itself, arrive whole; one byte more is refused.
TEST(Bridge, LargeSchemeBodiesArriveWholeUpToTheLimit) {
  std::vector<std::string> allow = kTestCommands;
  allow.push_back("plugin:bench|echo");
  HostProcess host(local_page("local.html", allow));
  wait_for_page(host, "app://localhost/");
  json results = host.eval(std::string(kPrelude) + R"(
    const MiB = 1 << 20;
    const out = [];
    for (const size of [MiB - 1, MiB, MiB + 1, 5 * MiB + 3, 32 * MiB]) {
      const sent = new Uint8Array(size);
      for (let i = 0; i < size; ++i) sent[i] = (i * 31 + (i >> 12)) & 255;
      const back = new Uint8Array(await I.invoke('plugin:bench|echo', sent));
      out.push(back.length === size && back.every((b, i) => b === sent[i]));
    }
    const text = 'é\u2028"\\x'.repeat(600000);
    out.push((await I.invoke('plugin:bench|echo', {text})).text === text);
    out.push(await settle(I.invoke('plugin:bench|echo', new Uint8Array(32 * MiB + 1))));
    return out;)");
  EXPECT_EQ(results, json({true,
                           true,
                           true,
                           true,
                           true,
                           true,
                           {{"err", "the request body is larger than the limit of 32 MiB"}}}));
}

TEST(Bridge, AnswersArriveIntactAndAreReadAsJsonOnBothTransports) {
  // The answer's first member is "__proto__": read as JSON it stays an own
  // member and never becomes the prototype, whatever the answer's size.
  const std::string script = std::string(kPrelude) + R"(
    const out = [];
    for (const size of [10240, 10241]) {
      const v = await I.invoke('plugin:test|sized', {size});
      out.push({parsed: Object.hasOwn(v, '__proto__'), pad: v.pad.length});
    }
    return out;)";
  const int pad = 10240 - 35;
  for (const char* page : {"postmessage.html", "local.html"}) {
    SCOPED_TRACE(page);
    HostProcess host(local_page(page));
    wait_for_page(host, "app://localhost/");
    EXPECT_EQ(host.eval(script),
              json({{{"parsed", true}, {"pad", pad}}, {{"parsed", true}, {"pad", pad + 1}}}));
  }
}

TEST(Bridge, AHandMadeMessageCannotClaimALocalUrl) {
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  // Every field a page could use to name a place says "local".
  const std::string script = std::string(kPrelude) + R"(
    const result = new Promise((resolve) => {
      const callback = I.transformCallback((v) => resolve({ok: v.url}), true);
      const error = I.transformCallback((e) => resolve({err: e}), true);
      window.ipc.postMessage(JSON.stringify({
        cmd: 'plugin:test|echo', callback, error, payload: {},
        options: {headers: {Origin: 'app://localhost', Referer: 'app://localhost/local.html'}},
        url: 'app://localhost/local.html', origin: 'app://localhost',
        __SHELL_INVOKE_KEY__: )" +
                             js(key) + R"(}));
    });
    return await result;)";
  // The entry point is the engine's own function, and stays so; listing the
  // window's members does not show it.
  json entry = host.eval(R"(
    const before = window.ipc;
    try { Object.defineProperty(window, 'ipc', {value: {postMessage() {}}}); } catch {}
    try { window.ipc = {postMessage() {}}; } catch {}
    return [window.ipc === before, Object.isFrozen(window.ipc),
            String(window.ipc.postMessage).includes('[native code]'),
            Object.keys(window).includes('ipc'), Object.keys(window.ipc).length];)");
  EXPECT_EQ(entry, json({true, true, true, false, 0}));
  // The same message from the local page is served, so it is well formed.
  EXPECT_EQ(host.eval(script), json({{"ok", "app://localhost/local.html"}}));
  open_page(host, remote_url("/plain.html"));
  EXPECT_EQ(host.eval(script), json({{"err", "Command plugin:test|echo not allowed by ACL"}}));
}

// Page code on Object.prototype (getters the fetch options are read through,
// toJSON, the serialiser's hook) or in place of Object.create sees what the
// bridge hands it; the invoke key must never be among that.
TEST(Bridge, PageCodeOnThePrototypesNeverSeesTheInvokeKey) {
  for (const auto& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    HostProcess host(local_page(transport.page));
    wait_for_page(host, "app://localhost/");
    std::string key = host.call({{"op", "invoke-key"}});
    json leaked = host.eval(std::string(kPrelude) + R"(
      await settle(I.invoke('plugin:test|echo'));  // settles the transport for this document
      const seen = [];
      const names = ['body', 'cache', 'credentials', 'duplex', 'integrity', 'keepalive', 'mode',
                     'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
                     '__SHELL_TO_IPC_KEY__', 'toJSON'];
      for (const name of names) {
        Object.defineProperty(Object.prototype, name, {configurable: true, get() {
          seen.push(this);
          if (name === 'toJSON') return function () { seen.push(this); return this; };
          if (name === '__SHELL_TO_IPC_KEY__') return function () { seen.push(this); return null; };
          return undefined;
        }});
      }
      const create = Object.create;
      Object.create = function (...args) { const o = create(...args); seen.push(o); return o; };
      await pending(I.invoke('plugin:test|echo', {x: 1}), 1000);
      Object.create = create;
      for (const name of names) delete Object.prototype[name];
      return seen.filter((v) => {
        try { return JSON.stringify(v).includes()" +
                            json(key).dump() + R"(); }
        catch { return false; }
      }).length;)");
    EXPECT_EQ(leaked, 0);
  }
}

// Everything meant for a document that has gone is dropped: a late answer
// (by the scheme, the engine cuts the old document's fetch off and the page
// sends the request again by postMessage, so the answer is rerouted there), a
// channel's messages and its end notice, and the events its listener asked
// for. The next document sees none of it, not even in Map.prototype.get,
// which every callback lookup goes through. The command still runs once.
TEST(Bridge, DeliveriesForAGoneDocumentNeverReachTheNextOne) {
  std::vector<std::string> allow = kTestCommands;
  allow.push_back("plugin:test|later");
  for (const auto& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    HostProcess host(local_page(transport.page, allow));
    const std::string url = std::string("app://localhost/") + transport.page;
    wait_for_page(host, url);
    host.eval(std::string(kPrelude) + R"(
      await I.invoke('plugin:test|echo');  // settles the transport for this document
      window.firstDocument = true;
      const ignore = () => {};
      await I.invoke('plugin:event|listen',
                     {event: 'later', target: {kind: 'Any'}, handler: I.transformCallback(ignore)});
      I.invoke('plugin:test|later',
               {channel: '__CHANNEL__:' + I.transformCallback(ignore), event: 'later'});
      return true;)");
    ASSERT_TRUE(host.wait_event([](const json& e) {
      return e.value("event", "") == "test-command" && e.value("name", "") == "later";
    }));
    host.call({{"op", "navigate"}, {"url", url}});
    ASSERT_EQ(host.eval_until("return window.isShell && !window.firstDocument && "
                              "document.readyState === 'complete' ? true : null;"),
              true);
    host.eval(R"(
      window.seen = [];
      const get = Map.prototype.get;
      Map.prototype.get = function (key) {
        seen.push('Map.get ' + key);
        return get.call(this, key);
      };
      for (const level of ['warn', 'error', 'log'])
        console[level] = (...args) => seen.push(level + ' ' + args.map(String).join(' '));
      return true;)");
    host.call({{"op", "release-later"}});
    ASSERT_TRUE(host.wait_event("later-done"));
    EXPECT_EQ(host.eval("return window.seen;"), json::array());
    int runs = 0;
    for (const auto& e : host.events())
      runs += e.value("event", "") == "test-command" && e.value("name", "") == "later";
    EXPECT_EQ(runs, 1);
  }
}

// A command that throws, on a worker or on the main loop, and an answer that
// cannot be written as JSON each reject their own request with a text that
// says so; the application carries on serving.
TEST(Bridge, FailingCommandsRejectTheirRequestAndTheAppCarriesOn) {
  std::vector<std::string> allow = kTestCommands;
  for (const char* command : {"throw", "throw_on_main", "not_utf8"})
    allow.push_back(std::string("plugin:faulty|") + command);
  for (const auto& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    HostProcess host(local_page(transport.page, allow));
    wait_for_page(host, "app://localhost/");
    json results = host.eval(std::string(kPrelude) + R"(
      const out = [];
      for (const cmd of ['throw', 'throw_on_main', 'not_utf8'])
        out.push(await settle(I.invoke('plugin:faulty|' + cmd)));
      out.push(await settle(I.invoke('plugin:test|echo', {still: 'here'})));
      return out.map((r) => r.err || r.ok.value);)");
    EXPECT_EQ(results,
              json({"command throw failed: out of order",
                    "command throw_on_main failed: out of order",
                    "the answer cannot be written as JSON: invalid UTF-8 byte at index 5: 0xFF",
                    {{"still", "here"}}}));
  }
}

}  // namespace
}  // namespace talmo::e2e
