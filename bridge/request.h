#pragma once
// One parsed page request and its answer, shared by the transports, the
// authorisation step and the command groups.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/document_token.h"
#include "base/headers.h"
#include "base/url.h"
#include "bridge/json_body.h"

namespace talmo {

// The largest request a page may send by either transport: a scheme body or a
// postMessage text. Twice the 16 MiB payloads local pages move, with room for
// the envelope and escaping; a larger body is refused before it is read whole.
inline constexpr size_t kMaxRequestBytes = size_t{32} << 20;
// A request body: a JSON payload or raw bytes, shared so that a command can
// answer with them without a copy. A JSON value given where a body is expected
// is a JSON payload; without this constructor the JSON library's conversion
// to vectors would make it ambiguous with bytes.
struct Body : std::variant<JsonBody, SharedBytes> {
  using variant::variant;
  Body() = default;
  Body(nlohmann::json value)
      : variant(JsonBody(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  Body(Bytes bytes)                             // NOLINT(google-explicit-constructor)
      : variant(std::make_shared<const Bytes>(std::move(bytes))) {}

  // Bodies are equal when their payloads are, wherever the bytes are held.
  friend bool operator==(const Body& a, const Body& b) {
    if (a.index() != b.index()) return false;
    if (const auto* bytes = std::get_if<SharedBytes>(&a))
      return **bytes == *std::get<SharedBytes>(b);
    return std::get<JsonBody>(a) == std::get<JsonBody>(b);
  }
};

struct BridgeRequest {
  std::string command;
  uint32_t callback = 0;
  uint32_t error = 0;
  Url url;  // Origin header or the sending frame's URL, as the engine knows it
  Body body;
  Headers headers;
  std::string invoke_key;
  // Filled in on arrival: the web view that sent the request and the document
  // that sent it, which everything sent back for this request is bound to.
  std::string webview_label;
  std::string window_label;
  DocumentToken document;
};

struct BridgeResponse {
  enum class Kind { OkJson, OkBytes, Error };
  Kind kind = Kind::OkJson;
  std::string json;  // OkJson: the JSON text; Error: the JSON text of the error value
  Bytes bytes;       // OkBytes
  // OkJson or OkBytes: the text or the bytes when they are shared with the
  // request they answer (`json` or `bytes` is then empty).
  SharedBytes shared;

  static BridgeResponse ok_json(std::string text) { return {Kind::OkJson, std::move(text), {}}; }
  // A request's payload as the answer, as the page sent it: shared, not
  // copied, when it was kept unread or is bytes.
  static BridgeResponse ok_payload(const JsonBody& payload);
  static BridgeResponse ok_payload(const SharedBytes& payload) {
    return {Kind::OkBytes, {}, {}, payload};
  }
  // An answer that cannot be written as JSON (a string that is not UTF-8)
  // becomes an error answer saying so.
  static BridgeResponse ok(const nlohmann::json& value);
  static BridgeResponse ok_bytes(Bytes b) { return {Kind::OkBytes, {}, std::move(b)}; }
  // A refusal or failure: the page's failure callback receives `message` as a
  // JSON string (bytes that are not UTF-8 become U+FFFD).
  static BridgeResponse error_text(const std::string& message);
  static BridgeResponse error_value(const nlohmann::json& value);

  // The JSON text of an OkJson or Error answer.
  std::string_view json_text() const {
    if (!shared || kind == Kind::OkBytes) return json;
    return {reinterpret_cast<const char*>(shared->data()), shared->size()};
  }
  // The bytes of an OkBytes answer.
  const Bytes& answer_bytes() const { return shared && kind == Kind::OkBytes ? *shared : bytes; }
};

// A one-shot answer channel for one request. Copies share one slot; the first
// call answers, later calls do nothing. Callable from any thread. Dropping
// every copy without calling it leaves the request unanswered.
class Responder {
 public:
  using Sink = std::function<void(BridgeResponse)>;
  Responder() = default;
  explicit Responder(Sink sink) : slot_(std::make_shared<Slot>(std::move(sink))) {}

  void respond(BridgeResponse response) const {
    if (!slot_) return;
    Sink sink;
    {
      std::lock_guard lock(slot_->mutex);
      sink = std::move(slot_->sink);
      slot_->sink = nullptr;
    }
    if (sink) sink(std::move(response));
  }
  void reject(const std::string& message) const { respond(BridgeResponse::error_text(message)); }

 private:
  struct Slot {
    explicit Slot(Sink s) : sink(std::move(s)) {}
    std::mutex mutex;
    Sink sink;
  };
  std::shared_ptr<Slot> slot_;
};

// `text` parsed as a URL; nullopt when it is not one. A page's requests all
// name the same origin or frame, so the last text parsed on this thread is
// remembered and the next request with it costs a copy, not a parse.
std::optional<Url> parsed_request_url(std::string_view text);

// The rejection reject_on_throw gives: "command <command> failed", with
// ": <reason>" when there is one.
void reject_failed(std::string_view command, const Responder& responder, const char* reason);

// Runs a command's work and turns whatever it throws into the rejection
// "command <command> failed: <reason>", so that one faulty command costs only
// its own request.
template <class Work>
void reject_on_throw(std::string_view command, const Responder& responder, Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    reject_failed(command, responder, e.what());
  } catch (...) {
    reject_failed(command, responder, nullptr);
  }
}

}  // namespace talmo
