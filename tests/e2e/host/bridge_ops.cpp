// A test-only command group `test` whose commands show what reached them, and
// host operations the bridge tests need. The capability set refuses the
// group's commands unless TALMO_TEST_ALLOW grants them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/worker_pool.h"
#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "bridge/events.h"
#include "plugins/command_group.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

// What a command received: the body as JSON or bytes, the content type and
// where the request came from.
json describe(const BridgeRequest& request) {
  json out;
  if (const auto* bytes = std::get_if<SharedBytes>(&request.body)) {
    out["kind"] = "bytes";
    out["value"] = **bytes;
  } else {
    out["kind"] = "json";
    out["value"] = std::get<JsonBody>(request.body).value();
  }
  out["contentType"] = request.headers.get("Content-Type").value_or("");
  out["url"] = request.url.href();
  return out;
}

// A JSON object text of exactly `size` bytes whose first member is
// "__proto__": a script literal makes it the prototype, JSON.parse an own
// member, so the page can tell how the answer was written.
std::string sized_answer(size_t size) {
  const std::string head = R"({"__proto__":{"marker":1},"pad":")";
  const std::string tail = "\"}";
  if (size < head.size() + tail.size()) return "{}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A message body of exactly `size` bytes: a JSON string, or counting bytes.
Body message_body(const json& spec) {
  if (spec.contains("bytes")) {
    Bytes bytes(spec["bytes"].get<size_t>());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
  }
  size_t size = spec.at("json").get<size_t>();
  return json(std::string(size < 2 ? 0 : size - 2, 'j'));
}

void stream(CommandContext& shell, const BridgeRequest& request, const Responder& responder) {
  auto* queue = shell.state().try_get<ChannelDataQueue>().get();
  auto channel = read_channel(request, "channel", shell.pages(), *queue);
  if (!channel) return responder.reject(channel.error().message);
  auto messages = read_argument<json>(request, "messages");
  if (!messages) return responder.reject(messages.error().message);
  for (const auto& spec : *messages)
    if (auto sent = channel->send(message_body(spec)); !sent)
      return responder.reject(sent.error().message);
  responder.respond(BridgeResponse::ok(nullptr));
}

// `later` holds everything it will send to its page until the host op
// "release-later" lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;

  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};
Gate later_gate;

// Once released: answers, sends an inline and a fetched message on the
// channel, lets the channel go (the end notice) and emits the event; then
// reports "later-done" from the main loop, after every script that posted.
void later(CommandContext& shell, const BridgeRequest& request, const Responder& responder) {
  print({{"event", "test-command"}, {"name", "later"}});
  auto* queue = shell.state().try_get<ChannelDataQueue>().get();
  auto channel = read_channel(request, "channel", shell.pages(), *queue);
  if (!channel) return responder.reject(channel.error().message);
  auto event = read_argument<std::string>(request, "event");
  if (!event) return responder.reject(event.error().message);
  std::thread([&shell, responder, channel = std::move(*channel), event = *event]() mutable {
    later_gate.wait();
    responder.respond(BridgeResponse::ok("late"));
    (void)channel.send(json("inline"));
    (void)channel.send(json(std::string(9000, 'f')));
    { auto last_holder = std::move(channel); }
    (void)shell.events().emit(event, "late");
    shell.platform().run_on_main([] { print({{"event", "later-done"}}); });
  }).detach();
}

// `flood` answers at once, then sends on its channel and emits its event
// without pause (every sixteenth message through the fetch command) until the
// host op "stop-flood", which returns once every flood has let go.
struct Floods {
  std::mutex mutex;
  std::vector<std::thread> running;
  std::atomic<bool> stop{false};
};
Floods floods;

void flood(CommandContext& shell, const BridgeRequest& request, const Responder& responder) {
  auto* queue = shell.state().try_get<ChannelDataQueue>().get();
  auto channel = read_channel(request, "channel", shell.pages(), *queue);
  if (!channel) return responder.reject(channel.error().message);
  auto event = read_argument<std::string>(request, "event");
  if (!event) return responder.reject(event.error().message);
  responder.respond(BridgeResponse::ok(nullptr));
  std::lock_guard lock(floods.mutex);
  floods.running.emplace_back([&shell, channel = std::move(*channel), event = *event] {
    for (uint64_t n = 0; !floods.stop; ++n) {
      (void)channel.send(n % 16 ? json(n) : json(std::string(9000, 'f')));
      (void)shell.events().emit(event, n);
      // Paced a little, so the main loop keeps up and memory stays flat.
      if (n % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

bool handle(CommandContext& shell, BridgeRequest& request, const Responder& responder) {
  const std::string& command = request.command;
  if (command == "echo") {
    responder.respond(BridgeResponse::ok(describe(request)));
  } else if (command == "sized") {
    auto size = read_argument<uint32_t>(request, "size");
    if (!size) return responder.reject(size.error().message), true;
    responder.respond(BridgeResponse::ok_json(sized_answer(*size)));
  } else if (command == "delay") {
    print({{"event", "test-command"}, {"name", command}});
    // Answers after the page has had time to go away.
    auto ms = read_argument<uint32_t>(request, "ms");
    if (!ms) return responder.reject(ms.error().message), true;
    std::thread([responder, ms = *ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder.respond(BridgeResponse::ok("late"));
    }).detach();
  } else if (command == "later") {
    later(shell, request, responder);
  } else if (command == "flood") {
    flood(shell, request, responder);
  } else if (command == "stream") {
    worker_pool().spawn([&shell, request, responder] { stream(shell, request, responder); });
  } else if (command == "queue") {
    // Queues a body for the requesting document without telling the page.
    auto* queue = shell.state().try_get<ChannelDataQueue>().get();
    ChannelDataOwner owner{request.webview_label, request.document, channel_origin(request.url)};
    uint32_t id = queue->push(BridgeResponse::ok("queued"), std::move(owner));
    responder.respond(BridgeResponse::ok(id));
  } else {
    return false;
  }
  return true;
}

RegisterPlugin test_group([] { return std::make_shared<CommandGroup>("test", handle); });

RegisterOp release_later("release-later", [](AppShell&, const json&) -> json {
  later_gate.release();
  return nullptr;
});

RegisterOp stop_flood("stop-flood", [](AppShell&, const json&) -> json {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(floods.mutex);
    running.swap(floods.running);
    floods.stop = true;
  }
  for (auto& thread : running) thread.join();
  floods.stop = false;
  return nullptr;
});

RegisterOp invoke_key("invoke-key",
                      [](AppShell& shell, const json&) -> json { return shell.invoke_key(); });

}  // namespace
}  // namespace talmo::testhost
