#pragma once
// Everything the shell writes into a page, in one place. Deliveries (answers,
// channel messages, events, reports) are calls: JSON texts that the page's
// `__SHELL_INTERNALS__.deliver` runs in order, each on its own, so the engine
// parses data instead of compiling a fresh script for each. Only the rare rest
// are scripts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/request.h"

namespace talmo {

// The body of the page function that runs a batch of calls, handed the batch
// as `kDeliverArgument`. Constant, so the engine compiles it once.
inline constexpr std::string_view kDeliverBody = "window.__SHELL_INTERNALS__.deliver(calls)";
inline constexpr std::string_view kDeliverArgument = "calls";

// Joins calls into the batch `kDeliverBody` takes: separated by U+001E, which
// no JSON text holds unescaped, so the page reads each call on its own and one
// it cannot read loses only itself.
inline constexpr char kCallSeparator = '\x1e';
std::string call_batch(const std::vector<std::string>& calls);

// Runs page callback `callback_id` with the JSON value `value_json`.
std::string callback_call(uint32_t callback_id, std::string_view value_json);
// Runs the callback the response belongs to with its value (bytes as an array of numbers).
std::string response_call(const BridgeResponse& response, uint32_t success_id, uint32_t failure_id);
// A channel message: {message, index} to the channel's callback, `message_json` as is
// or `bytes` as an ArrayBuffer.
std::string channel_message_call(uint32_t callback_id, std::string_view message_json,
                                 uint64_t index);
std::string channel_bytes_call(uint32_t callback_id, const Bytes& bytes, uint64_t index);
// The channel's end notice: the page learns how many messages to expect.
std::string channel_end_call(uint32_t callback_id, uint64_t index);
// Event `name` (a valid event name) with its payload to the page's listeners `ids`, in order.
std::string event_call(std::string_view name, std::string_view payload_json,
                       const std::vector<uint32_t>& ids);
// Writes `message` with console.error (any bytes; invalid UTF-8 is replaced).
std::string console_error_call(std::string_view message);

// Has the page fetch a channel message's body, queued under `data_id`, and
// hand it to the channel's callback as message `index` (a failed fetch is
// written with console.error).
std::string channel_fetch_call(uint32_t data_id, uint32_t callback_id, uint64_t index);
// A script that records a page listener of event `name` (a valid event name).
std::string listen_script(std::string_view name, uint32_t id, std::string_view target_json,
                          uint32_t handler_id);

}  // namespace talmo
