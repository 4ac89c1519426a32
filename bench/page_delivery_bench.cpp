#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

// A page host that keeps what it is handed, as the real one queues it.
class CollectingHost : public PageHost {
 public:
  Result<void> eval(std::string_view, DocumentToken, std::string script) override {
    sent.push_back(std::move(script));
    return {};
  }
  Result<void> call(std::string_view, DocumentToken, std::string call) override {
    sent.push_back(std::move(call));
    return {};
  }
  std::vector<std::string> webview_labels() const override { return {"main"}; }
  DocumentToken document(std::string_view) const override { return {}; }
  std::vector<std::string> sent;
};

// The shell's side of one event to one page listener: emit, then the turn's
// batch as the page receives it. The engine's side is counted by
// bench/driver/cpu_count.py.
void emit_event(benchmark::State& state) {
  CollectingHost host;
  EventBus bus(host);
  (void)bus.listen("main", {}, "bench", {EventTarget::Kind::Any, ""}, 1);
  const auto batch_size = static_cast<size_t>(state.range(0));
  host.sent.clear();
  for (auto _ : state) {
    for (size_t i = 0; i < batch_size; ++i) (void)bus.emit("bench", i);
    benchmark::DoNotOptimize(call_batch(host.sent));
    host.sent.clear();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * batch_size));
}
BENCHMARK(emit_event)->Arg(1)->Arg(64);

// One answer of a round trip as the page receives it (a batch of one).
void answer_call(benchmark::State& state) {
  const BridgeResponse response = BridgeResponse::ok_json(R"({"ok":true,"n":12345})");
  for (auto _ : state) benchmark::DoNotOptimize(call_batch({response_call(response, 7, 8)}));
}
BENCHMARK(answer_call);

}  // namespace
}  // namespace talmo
