/*
 * Classifies code points as alphanumeric by comparing ASCII directly and binary searching a table
 * of inclusive ranges for the rest.
 */
#include "base/unicode_alnum.h"

#include <algorithm>
#include <iterator>

namespace talmo {
namespace {

struct Range {
  char32_t first, last;
};

// Ranges must be ascending and must not overlap, or the binary search below misses entries.
constexpr Range kAlphanumeric[] = {
#include "base/unicode_alnum_table.inc"
};

}  // namespace

bool is_unicode_alphanumeric(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= '0' && code_point <= '9') || (code_point >= 'a' && code_point <= 'z') ||
           (code_point >= 'A' && code_point <= 'Z');
  }
  // First range whose end is not below the code point.
  auto it = std::lower_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), code_point,
                             [](const Range& r, char32_t cp) { return r.last < cp; });
  return it != std::end(kAlphanumeric) && it->first <= code_point;
}

}  // namespace talmo
