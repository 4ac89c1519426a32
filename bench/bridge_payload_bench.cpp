#include <benchmark/benchmark.h>

#include <string>

#include "bridge/request.h"
#include "bridge/scheme_transport.h"

namespace talmo {
namespace {

constexpr size_t kPayloadBytes = 16u << 20;

// A page's 16 MiB JSON object of small records, as the ipc scheme receives it.
std::string json_payload() {
  std::string text = "{\"items\":[";
  // The size is tested before a record is added, so the text ends slightly above kPayloadBytes.
  for (size_t i = 0; text.size() < kPayloadBytes; ++i) {
    if (i) text += ',';
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
            "\",\"done\":true,\"tags\":[\"alpha\",\"beta\"]}";
  }
  return text + "]}";
}

platform::SchemeRequest scheme_request(std::string content_type) {
  platform::SchemeRequest request;
  request.method = "POST";
  // %3A and %7C are the escaped ':' and '|' of plugin:bench|echo.
  request.url = "ipc://localhost/plugin%3Abench%7Cecho";
  request.headers.append("Content-Type", content_type);
  request.headers.append("Origin", "app://localhost");
  request.headers.append("Shell-Callback", "1");
  request.headers.append("Shell-Error", "2");
  request.headers.append("Shell-Invoke-Key", "key");
  return request;
}

// The shell's side of a 16 MiB echo over the ipc scheme, without the engine:
// parse the request, answer as `answer` does with its payload.
template <class Answer>
void echo_json_as(benchmark::State& state, Answer answer) {
  std::string text = json_payload();
  auto request = scheme_request("application/json");
  const Bytes body(text.begin(), text.end());
  for (auto _ : state) {
    auto parsed = parse_scheme_request(request, body);
    auto response = scheme_response(answer(std::get<JsonBody>(parsed->body)));
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// With the payload as it came, as the bench's echo command does.
void echo_json(benchmark::State& state) {
  echo_json_as(state, [](const JsonBody& body) { return BridgeResponse::ok_payload(body); });
}
BENCHMARK(echo_json)->Unit(benchmark::kMillisecond);

// With the payload read into a value and written out again.
void echo_json_value(benchmark::State& state) {
  echo_json_as(state, [](const JsonBody& body) { return BridgeResponse::ok(body.value()); });
}
BENCHMARK(echo_json_value)->Unit(benchmark::kMillisecond);

void echo_bytes(benchmark::State& state) {
  auto request = scheme_request("application/octet-stream");
  const Bytes body(kPayloadBytes, 7);
  for (auto _ : state) {
    auto parsed = parse_scheme_request(request, body);
    auto response =
        scheme_response(BridgeResponse::ok_payload(std::get<SharedBytes>(parsed->body)));
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(echo_bytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmo
