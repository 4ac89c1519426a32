// A message posted through window.ipc.postMessage, written as text:
//   <frame url>\n<message JSON>
// Through the production page bridge: a malformed message is reported once in
// the page; a parsed one is answered once through a page call, unless its
// invoke key is wrong; what is routed carries only well-formed headers and
// was one JSON text.

#include "fuzz/fuzz_support.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzBridge fuzzed;
  std::string_view rest = fuzz::as_text(data, size);
  std::string frame_url(fuzz::take_line(rest));

  fuzzed.host.scripts.clear();
  const int routed_before = fuzzed.routed;
  fuzzed.bridge.handle_message("main", fuzz::RecordingHost::kDocument, rest, frame_url);
  const int routed = fuzzed.routed - routed_before;
  TALMO_FUZZ_CHECK(routed <= 1 && fuzzed.host.scripts.size() <= 1);
  if (routed) {
    TALMO_FUZZ_CHECK(fuzzed.host.scripts.size() == 1);
    TALMO_FUZZ_CHECK(nlohmann::json::accept(rest));
    for (const auto& [name, value] : fuzzed.headers.fields())
      TALMO_FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos);
  }
  return 0;
}
