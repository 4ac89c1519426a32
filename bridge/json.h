#pragma once
// What the bridge does with JSON: read what a page sent (simdjson parses, and
// its verdict stands), check it without building a value, walk an object's
// members, and write JSON for a page. Nesting is bounded because the rest of
// the shell copies, compares and writes JSON values recursively.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace talmo {

inline constexpr size_t kMaxJsonNesting = 128;

// Bytes followed in memory by the slack the parser reads past a text's end,
// so they can be parsed where they lie instead of being copied first: for
// large texts, which are kept and may be read more than once. The slack is
// reserved here and the bytes cannot change afterwards, so it stays.
class PaddedBytes {
 public:
  static constexpr size_t kPadding = 64;
  explicit PaddedBytes(Bytes bytes);

  const Bytes& bytes() const { return bytes_; }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  Bytes bytes_;
};

// A text to read: where it lies when it comes from PaddedBytes, else copied
// into the parser's own padded buffer first.
class JsonText {
 public:
  JsonText(std::string_view text) : text_(text) {}    // NOLINT(google-explicit-constructor)
  JsonText(const std::string& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  JsonText(const char* text) : text_(text) {}         // NOLINT(google-explicit-constructor)
  JsonText(const PaddedBytes& bytes)                  // NOLINT(google-explicit-constructor)
      : text_(bytes.text()), padded_(true) {}

  std::string_view text() const { return text_; }
  bool padded() const { return padded_; }

 private:
  std::string_view text_;
  bool padded_ = false;
};

// The value, or the reader's message for text that is not JSON, nests deeper
// than kMaxJsonNesting, or holds what the reader does not take (an integer
// beyond 64 bits, a byte order mark).
Result<nlohmann::json> read_json(JsonText text);

// Whether read_json would accept the text, found without building the value;
// fails with the reader's message.
Result<void> check_json(JsonText text);

// Walks the members of the JSON object `text` in order, in one pass: `visit`
// gets each member's name as written (quotes and escapes included, not yet
// checked) and its value's text, delimited but not read, so the walk costs
// one pass over the text and allocates nothing. Callers read the values they
// need with read_json and check the rest with check_json. A visit that fails
// ends the walk with its error. Fails with the reader's message for text
// that is not an object.
using MemberVisit = std::function<Result<void>(std::string_view name, std::string_view value)>;
Result<void> for_each_member(std::string_view text, const MemberVisit& visit);

// Writes JSON for a page: byte for byte what nlohmann's dump() writes
// (compact, UTF-8 kept as it is, the same exception for a string that is not
// UTF-8), without its per-character work on long strings and large trees.
std::string dump_json(const nlohmann::json& value);
std::string dump_json(const nlohmann::ordered_json& value);

// The JSON library's message (a value of the wrong type, a string that is not
// UTF-8) without its "[json.exception.<kind>.<n>] " prefix: what a page or a
// report is shown.
std::string json_error_message(const nlohmann::json::exception& e);

}  // namespace talmo
