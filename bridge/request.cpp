/*
 * Builds the answers to page requests, parses request URLs with a small per-thread memory, and
 * words the rejection of a failed command. A value that cannot be written as JSON turns into an
 * error answer instead of an exception, with `lossy_dump` as the last step because it replaces bad
 * bytes rather than throwing on them.
 */
#include "bridge/request.h"

#include <optional>

#include "bridge/arguments.h"
#include "bridge/json.h"

namespace talmo {
namespace {

std::string lossy_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

BridgeResponse BridgeResponse::ok(const nlohmann::json& value) {
  try {
    return ok_json(dump_json(value));
  } catch (const nlohmann::json::exception& e) {
    return error_text("the answer cannot be written as JSON: " + json_error_message(e));
  }
}

BridgeResponse BridgeResponse::ok_payload(const JsonBody& payload) {
  // A null `shared_text` means there is no buffer to share, so the text is copied into the answer.
  if (SharedBytes text = payload.shared_text()) {
    BridgeResponse response;
    response.shared = std::move(text);
    return response;
  }
  return ok_json(payload.text());
}

BridgeResponse BridgeResponse::error_text(const std::string& message) {
  return {Kind::Error, lossy_dump(message), {}};
}

BridgeResponse BridgeResponse::error_value(const nlohmann::json& value) {
  try {
    return {Kind::Error, dump_json(value), {}};
  } catch (const nlohmann::json::exception& e) {
    return error_text("the error cannot be written as JSON: " + json_error_message(e));
  }
}

std::optional<Url> parsed_request_url(std::string_view text) {
  thread_local std::string last_text;
  thread_local std::optional<Url> last;
  // The test of `last` matters for an empty text, which would otherwise equal the initial
  // `last_text`. A text that fails to parse leaves the remembered pair as it was. The caller gets
  // a copy and may move from it.
  if (!last || text != last_text) {
    Result<Url> parsed = Url::parse(text);
    if (!parsed) return std::nullopt;
    last = std::move(parsed).value();
    last_text = text;
  }
  return last;
}

void reject_failed(std::string_view command, const Responder& responder, const char* reason) {
  std::string text = "command " + std::string(command) + " failed";
  if (reason) text += std::string(": ") + reason;
  responder.reject(text);
}

}  // namespace talmo
