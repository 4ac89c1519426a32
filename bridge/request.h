#pragma once
// One parsed page request and its answer, shared by the transports, the
// authorisation step and the command groups.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "base/headers.h"
#include "base/url.h"

namespace talmo {

using Bytes = std::vector<uint8_t>;

// The largest request a page may send by either transport: a scheme body or a
// postMessage text. Twice the 16 MiB payloads local pages move, with room for
// the envelope and escaping; a larger body is refused before it is read whole.
inline constexpr size_t kMaxRequestBytes = size_t{32} << 20;
// A request body: a JSON value or raw bytes.
using Body = std::variant<nlohmann::json, Bytes>;

struct BridgeRequest {
  std::string command;
  uint32_t callback = 0;
  uint32_t error = 0;
  Url url;  // Origin header or the sending frame's URL, as the engine knows it
  Body body;
  Headers headers;
  std::string invoke_key;
  // Filled in by dispatch: the web view that sent the request.
  std::string webview_label;
  std::string window_label;
};

struct BridgeResponse {
  enum class Kind { OkJson, OkBytes, Error };
  Kind kind = Kind::OkJson;
  std::string json;  // OkJson: the JSON text; Error: the JSON text of the error value
  Bytes bytes;       // OkBytes

  static BridgeResponse ok_json(std::string text) { return {Kind::OkJson, std::move(text), {}}; }
  static BridgeResponse ok(const nlohmann::json& value) { return ok_json(value.dump()); }
  static BridgeResponse ok_bytes(Bytes b) { return {Kind::OkBytes, {}, std::move(b)}; }
  // A refusal or failure: the page's failure callback receives `message` as a JSON string.
  static BridgeResponse error_text(const std::string& message) {
    return {Kind::Error, nlohmann::json(message).dump(), {}};
  }
  static BridgeResponse error_value(const nlohmann::json& value) {
    return {Kind::Error, value.dump(), {}};
  }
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

}  // namespace talmo
