#pragma once
// Reads JSON that came from a page. Nesting is bounded because the rest of the
// shell copies, compares and writes JSON values recursively.

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace talmo {

inline constexpr size_t kMaxJsonNesting = 128;

// The parsed value, or the reader's message for text that is not JSON or nests
// deeper than kMaxJsonNesting.
Result<nlohmann::json> read_json(std::string_view text);

}  // namespace talmo
