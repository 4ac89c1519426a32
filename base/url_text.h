#pragma once
// Character classes and percent-encoding shared by the URL parser and its
// host parser. URL text is handled as UTF-8 bytes: once the input is valid
// UTF-8, every byte of a non-ASCII code point is encoded on its own, which is
// what encoding the code point gives.

#include <string>
#include <string_view>

namespace talmo::url_text {

inline bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
inline char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool iequals(std::string_view a, std::string_view b);

// The percent-encode sets; each holds the C0 controls and every byte above '~'.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Appends `c`, percent-encoded when it is in `set`.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);

}  // namespace talmo::url_text
