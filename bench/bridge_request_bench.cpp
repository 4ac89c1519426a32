// The shell's side of one small bridge request on each transport, without the
// engine, through the page bridge: parse, judge against the real capability
// set, route to a command that answers at once, and write the answer
// (response or callback script).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/page_bridge.h"
#include "config/capability_set.h"

namespace talmo {
namespace {

// The environment, the scheme request and the posted message take the key from here, so they
// agree.
constexpr std::string_view kKey = "0123456789abcdefghij";
// The URL in noop_request and the message text in post_message_noop spell this command out again;
// a change here must be made there too.
constexpr std::string_view kCommand = "plugin:bench|noop";

// A page host with one web view, "main", that keeps the calls it is handed.
class Host : public PageHost {
 public:
  Result<void> eval(std::string_view, DocumentToken, std::string script) override {
    calls += !script.empty();
    benchmark::DoNotOptimize(script);
    return {};
  }
  Result<void> call(std::string_view label, DocumentToken document, std::string call) override {
    return eval(label, document, std::move(call));
  }
  std::vector<std::string> webview_labels() const override { return {"main"}; }
  bool has_webview(std::string_view label) const override { return label == "main"; }
  DocumentToken document(std::string_view) const override { return {}; }
  size_t calls = 0;
};

// The page bridge over the compiled-in capability set, with the benchmark
// command granted to the main window, and one group whose command answers
// at once.
struct Bridge {
  CapabilitySet capabilities = [] {
    auto set = build_capability_set();
    if (!set || !set->allow_local(std::string(kCommand), "main")) std::abort();
    return std::move(set).value();
  }();
  Host host;
  PageBridge bridge{
      host, capabilities, kKey,
      [](const std::string&, BridgeRequest&, const Responder& responder) -> std::optional<bool> {
        responder.respond(BridgeResponse::ok(nullptr));
        return true;
      }};
};

platform::SchemeRequest noop_request() {
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Abench%7Cnoop";
  request.headers.append("Accept", "*/*");
  request.headers.append("Content-Type", "application/json");
  request.headers.append("Origin", "app://localhost");
  request.headers.append("Referer", "app://localhost/bench.html");
  request.headers.append("Shell-Callback", "3141592653");
  request.headers.append("Shell-Error", "2718281828");
  request.headers.append("Shell-Invoke-Key", std::string(kKey));
  request.headers.append("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
  request.read_body = platform::body_in_memory(Bytes{'{', '}'});
  return request;
}

// In the application the bridge's code and data are cold when a request
// comes: the engine's work between two requests has pushed them out of the
// caches. The cold variants walk a buffer larger than the last-level cache
// before each request (outside the timing); `cold_baseline` is that walk's
// own cost to the timing, to take off their figures.
void evict_caches() {
  static std::vector<char> buffer(size_t(64) << 20, 1);
  for (size_t i = 0; i < buffer.size(); i += 64) buffer[i]++;
  benchmark::ClobberMemory();
}

constexpr int kColdRequests = 1000;

void before_request(benchmark::State& state, bool cold) {
  if (!cold) return;
  state.PauseTiming();
  evict_caches();
  state.ResumeTiming();
}

// PageBridge::handle_scheme, in-flight tracking included.
void scheme_noop(benchmark::State& state, bool cold) {
  Bridge bridge;
  const platform::SchemeRequest request = noop_request();
  size_t answered = 0;
  for (auto _ : state) {
    before_request(state, cold);
    bridge.bridge.handle_scheme("main", request, [&](platform::SchemeResponse response) {
      answered += platform::body_text(response.body).size();
      benchmark::DoNotOptimize(response);
    });
  }
  if (answered != 4 * size_t(state.iterations())) state.SkipWithError("not answered with null");
}
BENCHMARK_CAPTURE(scheme_noop, warm, false)->Name("scheme_noop");
BENCHMARK_CAPTURE(scheme_noop, cold, true)->Name("scheme_noop_cold")->Iterations(kColdRequests);

// PageBridge::handle_message, resend matching included.
void post_message_noop(benchmark::State& state, bool cold) {
  Bridge bridge;
  const std::string text = R"({"cmd":"plugin:bench|noop","callback":3141592653,"error":2718281828,)"
                           R"("options":{"customProtocolIpcBlocked":true},"payload":{},)"
                           R"("__SHELL_INVOKE_KEY__":")" +
                           std::string(kKey) + "\"}";
  for (auto _ : state) {
    before_request(state, cold);
    bridge.bridge.handle_message("main", {}, text, "app://localhost/bench.html");
  }
  if (bridge.host.calls != size_t(state.iterations())) state.SkipWithError("not answered");
}
BENCHMARK_CAPTURE(post_message_noop, warm, false)->Name("post_message_noop");
BENCHMARK_CAPTURE(post_message_noop, cold, true)
    ->Name("post_message_noop_cold")
    ->Iterations(kColdRequests);

void cold_baseline(benchmark::State& state) {
  for (auto _ : state) before_request(state, true);
}
BENCHMARK(cold_baseline)->Iterations(kColdRequests);

}  // namespace
}  // namespace talmo
