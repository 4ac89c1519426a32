#pragma once
// Z85: a printable encoding of binary data in 4-byte groups, five characters
// per group, safe to embed in scripts and JSON strings without escaping.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo {

// Fails unless the input length is a multiple of 4.
Result<std::string> z85_encode(std::span<const uint8_t> data);

// Fails unless the text length is a multiple of 5, every character is in the
// alphabet and every group fits in 32 bits.
Result<std::vector<uint8_t>> z85_decode(std::string_view text);

}  // namespace talmo
