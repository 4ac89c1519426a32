/*
 * Builds the texts that run things in a page by plain string appending, without a JSON tree for
 * the payloads. A call is a JSON array whose leading number picks the page function and whose
 * other elements are its operands. Values that come in as JSON text are spliced in unparsed, so
 * the caller must pass exactly one valid JSON value. `call_batch` joins finished calls, while
 * `listen_script` returns JavaScript source and must not go into a batch.
 */
#include "bridge/page_calls.h"

#include <nlohmann/json.hpp>

namespace talmo {
namespace {

// The first element of a call says which page function runs it; the page's
// `deliver` reads them (bridge/scripts/core.js).
enum CallKind : int {
  // The page script holds the same numbers, so a value may change only together with its
  // counterpart there.
  kCallback = 0,
  kEvent = 1,
  kBytesMessage = 2,
  kConsoleError = 3,
  kFetchMessage = 4
};

std::string call_head(CallKind kind) {
  return "[" + std::to_string(kind) + ",";
}

// Four characters per byte is the worst case, three digits and a comma, and the 2 is for the
// brackets. Bytes 1 and 255 give [1,255], and no bytes give [].
std::string bytes_json(const Bytes& bytes) {
  std::string out = "[";
  out.reserve(bytes.size() * 4 + 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

std::string message_argument(std::string_view message, uint64_t index) {
  std::string argument = "{\"message\":";
  argument.append(message).append(",\"index\":").append(std::to_string(index)).append("}");
  return argument;
}

}  // namespace

std::string call_batch(const std::vector<std::string>& calls) {
  size_t size = 0;
  // The extra 1 leaves room for a separator after each call, one more than gets written. An empty
  // list gives an empty batch.
  for (const auto& call : calls) size += call.size() + 1;
  std::string batch;
  batch.reserve(size);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (i > 0) batch += kCallSeparator;
    batch += calls[i];
  }
  return batch;
}

std::string callback_call(uint32_t callback_id, std::string_view value_json) {
  std::string call = call_head(kCallback);
  // Twelve covers the ten digits of the largest 32-bit id, the comma and the closing bracket. Id 7
  // with the value true gives [0,7,true].
  call.reserve(call.size() + value_json.size() + 12);
  call.append(std::to_string(callback_id)).append(",").append(value_json).append("]");
  return call;
}

std::string response_call(const BridgeResponse& response, uint32_t success_id,
                          uint32_t failure_id) {
  // An answer runs just one of the two callbacks: the failure id for Error, the success id
  // otherwise. OkJson leaves the switch for the shared return below, where `json_text` also finds
  // a text that is held in `shared`.
  switch (response.kind) {
    case BridgeResponse::Kind::OkBytes:
      return callback_call(success_id, bytes_json(response.answer_bytes()));
    case BridgeResponse::Kind::Error:
      return callback_call(failure_id, response.json);
    case BridgeResponse::Kind::OkJson:
      break;
  }
  return callback_call(success_id, response.json_text());
}

std::string channel_message_call(uint32_t callback_id, std::string_view message_json,
                                 uint64_t index) {
  return callback_call(callback_id, message_argument(message_json, index));
}

// Id, bytes and index stay separate elements here, because the page itself must build the message
// object around the bytes. Id 5, bytes 1 and 2, index 0 give [2,5,[1,2],0].
std::string channel_bytes_call(uint32_t callback_id, const Bytes& bytes, uint64_t index) {
  std::string call = call_head(kBytesMessage);
  call.append(std::to_string(callback_id)).append(",").append(bytes_json(bytes));
  call.append(",").append(std::to_string(index)).append("]");
  return call;
}

std::string channel_end_call(uint32_t callback_id, uint64_t index) {
  return callback_call(callback_id, "{\"end\":true,\"index\":" + std::to_string(index) + "}");
}

std::string event_call(std::string_view name, std::string_view payload_json,
                       const std::vector<uint32_t>& ids) {
  // Valid event names hold no character that JSON must escape.
  std::string call = call_head(kEvent);
  // Each id needs at most ten digits and a comma, hence 11. The fixed text appended below is 27
  // characters, which fits in the 32.
  call.reserve(call.size() + name.size() + payload_json.size() + ids.size() * 11 + 32);
  call.append("{\"event\":\"").append(name).append("\",\"payload\":").append(payload_json);
  call.append("},[");
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) call += ',';
    call += std::to_string(ids[i]);
  }
  // Closes the id list, then the call. Event "saved" with payload 1 for ids 4 and 9 gives
  // [1,{"event":"saved","payload":1},[4,9]].
  call += "]]";
  return call;
}

std::string console_error_call(std::string_view message) {
  // With the library's default error handler `dump` would throw on invalid UTF-8, and the report
  // would be lost.
  return call_head(kConsoleError) +
         nlohmann::json(std::string(message))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "]";
}

// The data id comes before the callback id, so data 8, callback 5, index 2 give [4,8,5,2].
std::string channel_fetch_call(uint32_t data_id, uint32_t callback_id, uint64_t index) {
  std::string call = call_head(kFetchMessage);
  call.append(std::to_string(data_id)).append(",").append(std::to_string(callback_id));
  call.append(",").append(std::to_string(index)).append("]");
  return call;
}

// The name lands inside single quotes and `target_json` lands as an expression, both unescaped.
// Objects without a prototype keep an event named like an inherited property from matching one.
// Since the entry is configurable, recording the same id again replaces it instead of throwing.
std::string listen_script(std::string_view name, uint32_t id, std::string_view target_json,
                          uint32_t handler_id) {
  std::string script =
      "(function () { const key = '__internal_unstable_listeners_object_id__'; "
      "const listeners = window[key] || (window[key] = Object.create(null)); "
      "const name = '";
  script.append(name).append(
      "'; if (!Object.prototype.hasOwnProperty.call(listeners, name)) "
      "listeners[name] = Object.create(null); "
      "Object.defineProperty(listeners[name], ");
  script.append(std::to_string(id)).append(", {value: {target: ").append(target_json);
  script.append(", handlerId: ").append(std::to_string(handler_id));
  script.append("}, configurable: true}); })()");
  return script;
}

}  // namespace talmo
