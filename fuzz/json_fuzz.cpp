// Any text a page sends as JSON. Reading it and checking it without reading
// agree (also where it lies, padded), the validator vouches only for what the
// reader reads, what is read is written exactly as nlohmann's dump() writes
// it and reads back as the same value, and the text itself written as one
// string is too.

#include "bridge/json.h"
#include "bridge/json_validator.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

namespace {

// The writer's text, or the message of what it threw.
template <class Write>
std::string written(const nlohmann::json& value, Write write) {
  try {
    return "text " + write(value);
  } catch (const nlohmann::json::exception& e) {
    return std::string("threw ") + e.what();
  }
}

bool writes_as_dump(const nlohmann::json& value) {
  return written(value, [](const nlohmann::json& v) { return dump_json(v); }) ==
         written(value, [](const nlohmann::json& v) { return v.dump(); });
}

std::string message_of(const Result<void>& result) {
  return result ? "" : result.error().message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const Result<nlohmann::json> read = read_json(text);
  const Result<void> checked = check_json(text);
  const PaddedBytes padded(Bytes(text.begin(), text.end()));
  TALMO_FUZZ_CHECK(bool(read) == bool(checked));
  TALMO_FUZZ_CHECK(message_of(checked) == message_of(check_json(padded)));
  if (vouches_for_json(text, kMaxJsonNesting)) TALMO_FUZZ_CHECK(bool(read));
  if (read) {
    const Result<nlohmann::json> read_padded = read_json(padded);
    TALMO_FUZZ_CHECK(read_padded && *read_padded == *read);
    TALMO_FUZZ_CHECK(writes_as_dump(*read));
    const Result<nlohmann::json> again = read_json(dump_json(*read));
    TALMO_FUZZ_CHECK(again && *again == *read);
  } else {
    TALMO_FUZZ_CHECK(read.error().message == checked.error().message);
  }
  TALMO_FUZZ_CHECK(writes_as_dump(nlohmann::json(std::string(text))));
  return 0;
}
