#pragma once
// The one grammar for the unsigned decimal numbers that pages and headers
// carry (callback ids, data ids): one or more ASCII digits and nothing else,
// no sign, no space, no overflow past 32 bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talmo {

std::optional<uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace talmo
