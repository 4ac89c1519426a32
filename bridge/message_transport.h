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
#include "bridge/request.h"

namespace talmo {

struct ParsedMessage {
  std::string cmd;
  uint32_t callback = 0;
  uint32_t error = 0;
  nlohmann::json payload;
  Headers headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// Strictly typed: unknown members are ignored, everything else must match.
Result<ParsedMessage> parse_post_message(std::string_view text);

// A script that writes `message` with console.error.
std::string console_error_script(const std::string& message);

// A script that runs the page callback the response belongs to with its value.
std::string run_callback_script(const BridgeResponse& response, uint32_t success_id,
                                uint32_t failure_id);

// Handles one message posted by the page's main frame at `frame_url` (as the
// engine reports it): a malformed message is reported in the page with
// console.error, a frame URL that does not parse drops it, anything else goes to
// `dispatch` with a responder that answers through `run_script` (callable from any
// thread once the caller's run_script is).
void serve_post_message(std::string_view text, std::string_view frame_url,
                        const std::function<void(std::string script)>& run_script,
                        const std::function<void(BridgeRequest, Responder)>& dispatch);

}  // namespace talmo
