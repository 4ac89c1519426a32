#include "bridge/event_commands.h"

#include <optional>
#include <string>

#include "bridge/arguments.h"

namespace talmo {
namespace {

// An event name argument, checked before anything reaches a page script.
struct EventName {
  std::string value;

  static Result<EventName> parse_json(const nlohmann::json& json) {
    if (!json.is_string())
      return fail("type must be string, but is " + std::string(json.type_name()));
    auto name = json.get<std::string>();
    if (!is_valid_event_name(name)) {
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return EventName{std::move(name)};
  }
};

// A successful emit has no value to return, so the page receives null; a failure passes on the
// bus's message unchanged.
void answer(const Responder& responder, const Result<void>& result) {
  if (result) {
    responder.respond(BridgeResponse::ok(nullptr));
  } else {
    responder.reject(result.error().message);
  }
}

void listen(EventBus& bus, const BridgeRequest& request, const Responder& responder) {
  auto event = read_argument<EventName>(request, "event");
  if (!event) return responder.reject(event.error().message);
  auto target = read_argument<EventTarget>(request, "target");
  if (!target) return responder.reject(target.error().message);
  auto handler = read_argument<uint32_t>(request, "handler");
  if (!handler) return responder.reject(handler.error().message);
  auto id = bus.listen(request.webview_label, request.document, event->value, *target, *handler);
  if (!id) return responder.reject(id.error().message);
  responder.respond(BridgeResponse::ok(*id));
}

void unlisten(EventBus& bus, const BridgeRequest& request, const Responder& responder) {
  auto event = read_argument<EventName>(request, "event");
  if (!event) return responder.reject(event.error().message);
  auto id = read_argument<uint32_t>(request, "eventId");
  if (!id) return responder.reject(id.error().message);
  // The bus reports nothing back, so an unknown id, or one registered under another name, is
  // answered with null just like a real removal.
  bus.unlisten(event->value, *id);
  responder.respond(BridgeResponse::ok(nullptr));
}

void emit(EventBus& bus, const BridgeRequest& request, const Responder& responder) {
  auto event = read_argument<EventName>(request, "event");
  if (!event) return responder.reject(event.error().message);
  auto payload = read_optional_argument<nlohmann::json>(request, "payload");
  if (!payload) return responder.reject(payload.error().message);
  // An absent payload is sent as JSON null.
  answer(responder, bus.emit(event->value, payload->value_or(nullptr)));
}

void emit_to(EventBus& bus, const BridgeRequest& request, const Responder& responder) {
  auto target = read_argument<EventTarget>(request, "target");
  if (!target) return responder.reject(target.error().message);
  auto event = read_argument<EventName>(request, "event");
  if (!event) return responder.reject(event.error().message);
  auto payload = read_optional_argument<nlohmann::json>(request, "payload");
  if (!payload) return responder.reject(payload.error().message);
  answer(responder, bus.emit_to(*target, event->value, payload->value_or(nullptr)));
}

}  // namespace

bool handle_event_command(EventBus& bus, const BridgeRequest& request, const Responder& responder) {
  using Handler = void (*)(EventBus&, const BridgeRequest&, const Responder&);
  static constexpr std::pair<std::string_view, Handler> kCommands[] = {
      {"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emit_to}};
  for (const auto& [name, handler] : kCommands) {
    if (request.command == name) {
      handler(bus, request, responder);
      // True means only that the name was recognised; the command itself may have been rejected
      // through the responder.
      return true;
    }
  }
  return false;
}

}  // namespace talmo
