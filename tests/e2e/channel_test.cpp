// Channels from a command to a real page: inline and fetched messages, the end
// notice, and who may fetch a queued body.
#include <gtest/gtest.h>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

std::string js(const json& value) {
  return value.dump();
}

// Streams `messages` (see the test group's `stream`) and returns what the
// channel delivered, in index order, with the end notice's index and the
// number of fetches the page made.
json stream(HostProcess& host, const json& messages) {
  return host.eval(std::string(kPrelude) + R"(
    const got = [];
    let end = null;
    // Each invoke registers two callbacks; inline messages register none.
    let registered = 0;
    I.callbacks.set = function (...args) { registered++; return Map.prototype.set.apply(this, args); };
    const channel = I.transformCallback((m) => {
      if (m.end) { end = m.index; return; }
      const bytes = m.message instanceof ArrayBuffer ? new Uint8Array(m.message) : null;
      got.push({index: m.index,
                type: bytes ? 'bytes' : typeof m.message,
                size: bytes ? bytes.length : JSON.stringify(m.message).length,
                intact: bytes ? bytes.every((b, i) => b === i % 256)
                              : /^j*$/.test(m.message)});
    });
    await I.invoke('plugin:test|stream', {channel: '__CHANNEL__:' + channel, messages: )" +
                   js(messages) + R"(});
    // Fetched messages may arrive after the end notice.
    while (end === null || got.length < end) await sleep(20);
    got.sort((a, b) => a.index - b.index);
    delete I.callbacks.set;
    // Less the channel's own callback and the stream command's invoke.
    return {got, end, fetches: (registered - 3) / 2};)");
}

json message(int index, const char* type, int size) {
  return {{"index", index}, {"type", type}, {"size", size}, {"intact", true}};
}

TEST(Channel, MessagesArriveWithTheirIndexAndTypeInlineOrFetched) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json result = stream(host, json::parse(R"([{"json": 8191}, {"json": 8192},
                                              {"bytes": 1023}, {"bytes": 1024}])"));
  EXPECT_EQ(result["got"], json({message(0, "string", 8191), message(1, "string", 8192),
                                 message(2, "bytes", 1023), message(3, "bytes", 1024)}));
  EXPECT_EQ(result["end"], 4);
  // Only the two messages at the limits travel by fetch.
  EXPECT_EQ(result["fetches"], 2);
}

TEST(Channel, ThreeMessagesEndWithIndexThree) {
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json result = stream(host, json::parse(R"([{"json": 2}, {"json": 3}, {"bytes": 0}])"));
  EXPECT_EQ(result["got"],
            json({message(0, "string", 2), message(1, "string", 3), message(2, "bytes", 0)}));
  EXPECT_EQ(result["end"], 3);
}

// A queued body can be fetched once, and only by the document and origin it
// was queued for: a remote frame in the same web view learns nothing.
TEST(Channel, AQueuedBodyIsFetchedOnceByItsOwnDocumentOnly) {
  serve_agent_page("/agent.html");
  HostProcess host(local_page());
  wait_for_page(host, "app://localhost/");
  json key = host.call({{"op", "invoke-key"}});
  json results = host.eval(std::string(kPrelude) + R"(
    const id = String(await I.invoke('plugin:test|queue'));
    const fetch = () => settle(I.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                                        {headers: {'Shell-Channel-Id': id}}));
    const frame = await openFrame()" +
                           js(remote_url("/agent.html")) + R"();
    const foreign = await inFrame(frame, `
      const r = await rawInvoke('plugin:__SHELL_CHANNEL__|fetch', )" +
                           js(key) + R"(,
                                {body: 'null', headers: {'Shell-Channel-Id': '${id}'}});
      return JSON.parse(r.body);`);
    return [foreign.ok, await fetch(), await fetch()];)");
  EXPECT_EQ(results, json({"data not found", {{"ok", "queued"}}, {{"err", "data not found"}}}));
}

}  // namespace
}  // namespace talmo::e2e
