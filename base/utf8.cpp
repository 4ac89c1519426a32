/*
 * Checks UTF-8 one sequence at a time: the validator strips each well-formed sequence from the
 * front until the text is empty or a sequence fails.
 */
#include "base/utf8.h"

namespace talmo {

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  // The narrowed range holds for the second byte only, so the step resets it to 80..BF. ED A0 80
  // fails at A0, above the limit 9F.
  for (size_t i = 1; i < length; ++i, low = 0x80, high = 0xbf) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < low || byte > high) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const size_t length = utf8_sequence_length(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

}  // namespace talmo
