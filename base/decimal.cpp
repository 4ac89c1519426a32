#include "base/decimal.h"

#include <charconv>

namespace talmo {

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  // For an unsigned type from_chars takes digits only: no sign, no space.
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace talmo
