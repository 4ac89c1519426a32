// A window description in JSON form, as the window-creation command receives
// it. Whatever parses compares equal to itself after a second parse.

#include "bridge/json.h"
#include "config/window_entry.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto description = read_json(fuzz::as_text(data, size));
  if (!description) return 0;
  auto entry = parse_window_entry(*description);
  if (!entry) {
    TALMO_FUZZ_CHECK(entry.error().message.starts_with("invalid window description: "));
    return 0;
  }
  auto again = parse_window_entry(*description);
  TALMO_FUZZ_CHECK(again && *again == *entry);
  return 0;
}
