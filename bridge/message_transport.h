#pragma once
// The shell side of window.ipc.postMessage: the page's fallback transport, whose
// answers go back as scripts run in the page.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/headers.h"
#include "base/result.h"
#include "bridge/dispatch.h"
#include "bridge/request.h"

namespace talmo {

// The line written for a posted text over kMaxRequestBytes, wherever it is caught.
inline constexpr std::string_view kMessageTooLargeLine =
    "talmo: dropped a page message larger than the request size limit";

struct ParsedMessage {
  std::string cmd;
  uint32_t callback = 0;
  uint32_t error = 0;
  nlohmann::json payload;
  Headers headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// A message with its payload still unread: everything the request is judged by.
struct MessageEnvelope {
  ParsedMessage message;          // payload left null
  std::string_view payload_text;  // the payload's JSON text, inside the message
};

// Strictly typed: unknown members are ignored (but must be JSON), everything
// else must match. The payload is only located, not read, so a message that
// is dropped or refused never costs a parse of what it carries.
Result<MessageEnvelope> parse_post_message_envelope(std::string_view text);

// The envelope and the payload.
Result<ParsedMessage> parse_post_message(std::string_view text);

// The steps behind the postMessage transport.
struct MessageSteps {
  // Labels the request with where it came from, then settles what becomes of
  // it (writes the line for a dropped one).
  std::function<Verdict(BridgeRequest&)> judge;
  std::function<void(BridgeRequest, Responder)> route;
  // A resend of a scheme request still running: true when that run answers it.
  std::function<bool(const BridgeRequest&)> redirect = [](const BridgeRequest&) { return false; };
  // Writes one diagnostic line (a text over the size limit).
  std::function<void(std::string_view)> diagnostic;
};

// Handles one message posted by a frame at `frame_url` (as the engine reports
// it): a text over kMaxRequestBytes is dropped with a diagnostic line, a
// malformed message is reported in the page with console.error, a frame URL
// that does not parse drops it; the rest is judged before its payload is read,
// and goes to `route` with a responder that answers through `call_page`
// (bridge/page_calls.h; callable from any thread once the caller's call_page is).
void serve_post_message(std::string_view text, std::string_view frame_url,
                        const std::function<void(std::string call)>& call_page,
                        const MessageSteps& steps);

}  // namespace talmo
