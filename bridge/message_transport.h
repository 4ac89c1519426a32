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

// The whole message, payload included, read as serving it would read it.
Result<ParsedMessage> parse_post_message(std::string_view text);

// The steps behind the postMessage transport.
struct MessageSteps {
  // Whether a message's invoke key is the process's; writes the line for one
  // that is not (the message is then dropped).
  std::function<bool(std::string_view invoke_key)> genuine = [](std::string_view) { return true; };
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
// it): a text over kMaxRequestBytes is dropped with a diagnostic line; a
// message with a wrong key is dropped before anything but its key is read; a
// malformed message is reported in the page with console.error, a frame URL
// that does not parse drops it; the rest is judged before its options and
// payload are read, and goes to `route` with a responder that answers
// through `call_page` (bridge/page_calls.h; callable from any thread once the
// caller's call_page is).
void serve_post_message(std::string_view text, std::string_view frame_url,
                        const std::function<void(std::string call)>& call_page,
                        const MessageSteps& steps);

}  // namespace talmo
