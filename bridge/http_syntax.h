#pragma once
// Character classes of HTTP header syntax (RFC 7230) shared by the transports.

#include <string_view>

namespace talmo {

inline bool is_tchar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header name: one or more tchars.
inline bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

// What a header value may hold to be read as text: visible ASCII, space and tab.
inline bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace talmo
