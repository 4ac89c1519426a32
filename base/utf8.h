#pragma once
// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF. One rule for every reader of page or user text.

#include <cstddef>
#include <string_view>

namespace talmo {

// The length of the well-formed sequence `s` starts with (1 for ASCII), or 0
// when it starts with none (an empty text included).
size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

}  // namespace talmo
