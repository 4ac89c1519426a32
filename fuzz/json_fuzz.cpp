// Any text a page sends as JSON. The reader reads it exactly as nlohmann
// would (type, bits and message), the check without reading agrees, and the
// writer writes what it read, and the text itself as one string, exactly as
// nlohmann's dump() does.

#include "bridge/json_reader.h"
#include "bridge/json_validator.h"
#include "bridge/json_writer.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/json_reference.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  Result<nlohmann::json> read = read_json(text);
  Result<nlohmann::json> reference = testing_json::reference_read(text);
  TALMO_FUZZ_CHECK(bool(read) == bool(reference));
  // The validator vouches only for what the reader reads.
  if (vouches_for_json(text, kMaxJsonNesting)) TALMO_FUZZ_CHECK(bool(reference));
  Result<void> checked = check_json(text);
  TALMO_FUZZ_CHECK(bool(checked) == bool(reference));
  if (!checked) TALMO_FUZZ_CHECK(checked.error().message == reference.error().message);
  if (read) {
    TALMO_FUZZ_CHECK(testing_json::same_json(*read, *reference));
    TALMO_FUZZ_CHECK(writes_as_dump(*read));
  } else {
    TALMO_FUZZ_CHECK(read.error().message == reference.error().message);
  }
  TALMO_FUZZ_CHECK(writes_as_dump(nlohmann::json(std::string(text))));
  return 0;
}
