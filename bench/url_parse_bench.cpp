/*
 * Times three operations on the URL parser: parsing absolute URLs of several shapes, resolving a
 * relative reference against a base, and copying a parsed Url. Each result goes to DoNotOptimize
 * so the timed work is kept.
 */
#include <benchmark/benchmark.h>

#include "base/url.h"

namespace talmo {
namespace {

void parse_absolute(benchmark::State& state, const char* input) {
  for (auto _ : state) {
    auto url = Url::parse(input);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK_CAPTURE(parse_absolute, service_origin, "https://app.talmo.com");
BENCHMARK_CAPTURE(parse_absolute, deep_link, "talmo://open/x?y=1");
BENCHMARK_CAPTURE(parse_absolute, app_local, "app://localhost/index.html");
// A hex escape runs on through every hex digit, so a plain c would join \xBC; hence \x63.
BENCHMARK_CAPTURE(parse_absolute, idna_host, "https://b\xC3\xBC\x63her.example/a");

void parse_relative(benchmark::State& state) {
  // Parsed before the loop, so only the resolution is timed.
  const Url base = *Url::parse("https://app.talmo.com/inbox/thread/42?view=full");
  for (auto _ : state) {
    auto url = Url::parse("../assets/app.js?v=3", &base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parse_relative);

void copy_url(benchmark::State& state) {
  const Url url = *Url::parse("https://app.talmo.com/inbox/thread/42?view=full");
  for (auto _ : state) {
    Url copy = url;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(copy_url);

}  // namespace
}  // namespace talmo
