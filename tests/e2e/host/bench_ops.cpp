// The `bench` command group: cheap commands that let the benchmark driver
// measure the bridge itself (round trips, payload echo, channel streams and
// event fan-out) rather than any real command's work. Pages may call them only
// when the test context grants them (TALMO_TEST_ALLOW).

#include <string>

#include "app/app_shell.h"
#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "bridge/events.h"
#include "plugins/core/command_table.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

// Larger requests are refused so a runaway page cannot make the host allocate without bound.
constexpr uint32_t kMaxStreamBytes = 64u << 20;
constexpr uint32_t kMaxCount = 1u << 20;

void noop(CommandContext&, const BridgeRequest&, const Responder& responder) {
  responder.respond(BridgeResponse::ok(nullptr));
}

// Answers with the body it was given: bytes as bytes, JSON as the JSON text.
void echo(CommandContext&, const BridgeRequest& request, const Responder& responder) {
  if (auto* bytes = std::get_if<SharedBytes>(&request.body))
    return responder.respond(BridgeResponse::ok_payload(*bytes));
  responder.respond(BridgeResponse::ok_payload(std::get<JsonBody>(request.body)));
}

template <class T>
Result<T> read_bounded(const BridgeRequest& request, std::string_view key, uint32_t limit) {
  auto value = read_argument<T>(request, key);
  if (value && *value > limit) return argument_error(request, key, "too large");
  return value;
}

// {channel, size, count, kind: "bytes"|"json"}: sends `count` messages of
// `size` bytes (or a JSON string of `size` characters) and then lets go of the
// channel, so the page sees the end notice after the last message.
void stream(CommandContext& shell, const BridgeRequest& request, const Responder& responder) {
  auto channel =
      read_channel(request, "channel", shell.pages(), shell.state().get<ChannelDataQueue>());
  if (!channel) return responder.reject(channel.error().message);
  auto size = read_bounded<uint32_t>(request, "size", kMaxStreamBytes);
  if (!size) return responder.reject(size.error().message);
  auto count = read_bounded<uint32_t>(request, "count", kMaxCount);
  if (!count) return responder.reject(count.error().message);
  auto kind = read_argument<std::string>(request, "kind");
  if (!kind) return responder.reject(kind.error().message);
  if (*kind != "bytes" && *kind != "json") return responder.reject("kind must be bytes or json");
  // JSON strings are sent as size - 2 characters so the encoded text is `size` bytes.
  const json text = std::string(*size >= 2 ? *size - 2 : 0, 'x');
  const Bytes bytes(*size, 0x5a);
  for (uint32_t i = 0; i < *count; ++i) {
    auto sent = *kind == "bytes" ? channel->send(bytes) : channel->send(text);
    if (!sent) return responder.reject(sent.error().message);
  }
  responder.respond(BridgeResponse::ok(nullptr));
}

// {event, count}: emits `count` events with the index as payload.
void emit(CommandContext& shell, const BridgeRequest& request, const Responder& responder) {
  auto name = read_argument<std::string>(request, "event");
  if (!name) return responder.reject(name.error().message);
  auto count = read_bounded<uint32_t>(request, "count", kMaxCount);
  if (!count) return responder.reject(count.error().message);
  for (uint32_t i = 0; i < *count; ++i) {
    if (auto sent = shell.events().emit(*name, i); !sent)
      return responder.reject(sent.error().message);
  }
  responder.respond(BridgeResponse::ok(nullptr));
}

const RegisterPlugin bench_group([] {
  return std::make_shared<CommandGroup>("bench",
                                        core::serve({
                                            {"noop", core::Command(noop, core::Runs::in_place)},
                                            {"echo", echo},
                                            {"stream", stream},
                                            {"emit", emit},
                                        }));
});

}  // namespace
}  // namespace talmo::testhost
