#include <benchmark/benchmark.h>

#include "config/app_scheme.h"
#include "host/asset_handler.h"

namespace {

// One page load's worth of serving: lookup, brotli decode, UTF-8 pass, sniff.
void BM_AssetRequestIndex(benchmark::State& state) {
  const std::string url = std::string(talmo::kAppOrigin) + "/index.html";
  for (auto _ : state) {
    auto response =
        talmo::handle_asset_request(url, talmo::kAppOrigin, talmo::compiled_assets(), nullptr);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_AssetRequestIndex);

}  // namespace
