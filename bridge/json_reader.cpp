#include "bridge/json_reader.h"

#include <string>

namespace talmo {
namespace {

// Whether arrays and objects nest at most `limit` deep. Text that is not JSON
// may pass; the parser reports it.
bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<nlohmann::json> read_json(std::string_view text) {
  if (!nesting_within(text, kMaxJsonNesting))
    return fail("JSON nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Not only parse_error: a number too large for a double ("1e999") throws
    // out_of_range, which must not escape into the transports.
    // Drop the library's "[json.exception.<kind>.N] " prefix.
    std::string_view what = e.what();
    if (size_t prefix_end = what.find("] "); what.starts_with('[') && prefix_end != what.npos)
      what.remove_prefix(prefix_end + 2);
    return fail(std::string(what));
  }
}

}  // namespace talmo
