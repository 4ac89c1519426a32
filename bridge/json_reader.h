#pragma once
// Reads JSON that came from a page. Nesting is bounded because the rest of the
// shell copies, compares and writes JSON values recursively.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talmo {

inline constexpr size_t kMaxJsonNesting = 128;

// The parsed value, or the reader's message for text that is not JSON or nests
// deeper than kMaxJsonNesting.
Result<nlohmann::json> read_json(std::string_view text);

// The JSON library's message without its "[json.exception.<kind>.<n>] "
// prefix: what a page or a report is shown.
std::string json_error_message(const nlohmann::json::exception& e);

// Whether `text` is one JSON value that read_json would accept, checked without
// building it; fails with the reader's message.
Result<void> check_json(std::string_view text);

// The slack a text needs after its end (readable memory, any content) for the
// two functions below, which then parse it where it lies instead of copying
// it first: for large texts, which are kept and may be read more than once.
inline constexpr size_t kReaderPadding = 64;
Result<void> check_json_in_place(std::string_view text);
Result<nlohmann::json> read_json_in_place(std::string_view text);

// Walks the members of the JSON object `text` in order, in one pass: `visit`
// gets each member's name as written (quotes and escapes included, not yet
// checked) and its value's text, delimited but not read, so the walk costs
// one pass over the text and allocates nothing. Callers read the values they
// need with read_json and check the rest with check_json. A visit that fails
// ends the walk with its error. Fails with the reader's message for text
// that is not an object.
using MemberVisit = std::function<Result<void>(std::string_view name, std::string_view value)>;
Result<void> for_each_member(std::string_view text, const MemberVisit& visit);

}  // namespace talmo
