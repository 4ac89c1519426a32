// A request to the ipc scheme, written as text:
//   <method>\n<url>\n<Name>: <value>\n...\n\n<body>
// Header lines without ": " give an empty value. Every request gets exactly
// one reply, through the production page bridge; one with a wrong invoke key
// ends as a failed load, having routed nothing.

#include "fuzz/fuzz_support.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzBridge fuzzed;
  std::string_view rest = fuzz::as_text(data, size);
  platform::SchemeRequest request;
  request.method = fuzz::take_line(rest);
  request.url = fuzz::take_line(rest);
  while (!rest.empty()) {
    std::string_view line = fuzz::take_line(rest);
    if (line.empty()) break;
    size_t colon = line.find(": ");
    if (colon == line.npos)
      request.headers.append(std::string(line), "");
    else
      request.headers.append(std::string(line.substr(0, colon)),
                             std::string(line.substr(colon + 2)));
  }
  request.read_body = platform::body_in_memory(Bytes(rest.begin(), rest.end()));
  request.document = fuzz::RecordingHost::kDocument;

  int replies = 0, dropped = 0;
  const int routed_before = fuzzed.routed;
  fuzzed.bridge.handle_scheme("main", std::move(request), [&](platform::SchemeResponse response) {
    ++replies;
    if (response.network_failure) return void(++dropped);
    TALMO_FUZZ_CHECK(response.headers.get("Access-Control-Allow-Origin") == "*");
  });
  const int routed = fuzzed.routed - routed_before;
  TALMO_FUZZ_CHECK(replies == 1);
  TALMO_FUZZ_CHECK(dropped + routed <= 1);
  // A scheme request is never answered by a page call: no resend is running.
  TALMO_FUZZ_CHECK(fuzzed.host.scripts.empty());
  return 0;
}
