#pragma once
// Shared pieces of the fuzz targets: cutting an input into fields, a page
// host that only records, and the production authorisation step with a
// check that every answered request is answered once.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.h"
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

// Runs the real authorisation step over the production permission table, with
// groups that answer the commands they know at once. Returns how many answers
// the responder saw (0 only for a wrong invoke key).
inline int dispatch_and_count(BridgeRequest request) {
  static const CapabilitySet capabilities = *build_capability_set();
  int answers = 0;
  DispatchEnv env;
  env.invoke_key = kInvokeKey;
  env.app_scheme = "app";
  env.custom_schemes = {"talmo"};
  env.lookup = [](const BridgeRequest& r, const RequestOrigin& origin) {
    return capabilities.lookup(r.command, r.window_label, r.webview_label, origin);
  };
  env.app_command_rule = capabilities.app_command_rule();
  env.route_group = [](const std::string& group, BridgeRequest& r,
                       const Responder& responder) -> std::optional<bool> {
    if (group != "app" && group != "event") return std::nullopt;
    if (r.command.empty()) return false;
    responder.respond(BridgeResponse::ok(r.command));
    responder.respond(BridgeResponse::ok("twice"));  // must be swallowed
    return true;
  };
  env.route_app_command = [](BridgeRequest& r, const Responder& responder) {
    if (r.command != "ping") return false;
    responder.respond(BridgeResponse::ok("pong"));
    return true;
  };
  env.knows_app_command = [](const std::string& name) { return name == "ping"; };
  env.diagnostic = [](std::string_view) {};
  bool wrong_key = request.invoke_key != kInvokeKey;
  request.webview_label = "main";
  request.window_label = "main";
  dispatch(std::move(request), Responder([&](BridgeResponse) { ++answers; }), env);
  TALMO_FUZZ_CHECK(answers == (wrong_key ? 0 : 1));
  return answers;
}

}  // namespace talmo::fuzz
