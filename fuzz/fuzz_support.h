#pragma once
// Shared pieces of the fuzz targets: cutting an input into fields, a page
// host that only records, and the production page bridge over it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_bridge.h"
#include "bridge/page_host.h"
#include "config/capability_set.h"

namespace talmo::fuzz {

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}
#define TALMO_FUZZ_CHECK(condition) ((condition) ? void() : ::talmo::fuzz::violated(#condition))

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the text up to the next '\n' (or everything) off the front of `rest`.
inline std::string_view take_line(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

class RecordingHost : public PageHost {
 public:
  Result<void> eval(std::string_view webview_label, DocumentToken document,
                    std::string script) override {
    if (webview_label != "main") return fail("no web view " + std::string(webview_label));
    if (document != kDocument) return {};
    scripts.push_back(std::move(script));
    return {};
  }
  // Calls are recorded with the scripts; each must be one JSON text, as the
  // page reads them.
  Result<void> call(std::string_view webview_label, DocumentToken document,
                    std::string call) override {
    TALMO_FUZZ_CHECK(nlohmann::json::accept(call));
    return eval(webview_label, document, std::move(call));
  }
  std::vector<std::string> webview_labels() const override { return {"main"}; }
  DocumentToken document(std::string_view) const override { return kDocument; }
  static constexpr DocumentToken kDocument{1};

  std::vector<std::string> scripts;  // and calls
};

inline constexpr std::string_view kInvokeKey = "fuzz-invoke-key";

// The production page bridge over the production permission table, with
// groups that answer the commands they know at once (and try a second
// answer, which must be swallowed). `host` records what reaches the page.
struct FuzzBridge {
  RecordingHost host;
  PageBridge bridge{host, capabilities(), kInvokeKey,
                    [this](const std::string& group, BridgeRequest& request,
                           const Responder& responder) -> std::optional<bool> {
                      if (group != "app" && group != "event" && group != "__SHELL_CHANNEL__")
                        return std::nullopt;
                      if (request.command.empty()) return false;
                      ++routed;
                      headers = request.headers;
                      // What the page sent comes back as the answer: the writers
                      // must cope with any command text and payload.
                      if (const auto* body = std::get_if<JsonBody>(&request.body))
                        responder.respond(BridgeResponse::ok(body->value()));
                      responder.respond(BridgeResponse::ok(request.command));
                      return true;
                    }};
  int routed = 0;
  Headers headers;  // of the last routed request

  static const CapabilitySet& capabilities() {
    static const CapabilitySet set = *build_capability_set();
    return set;
  }
};

}  // namespace talmo::fuzz
