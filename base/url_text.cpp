/*
 * Converts URL text to and from its percent-encoded form, one byte at a time. Encoding looks the
 * byte up in a table built at compile time, where each encode set owns one bit. Decoding resolves
 * escapes in a single pass, and the lossy variant then repairs whatever is not well-formed UTF-8.
 * No function keeps state between calls.
 */
#include "base/url_text.h"

#include <array>
#include <cstdint>

#include "base/url.h"
#include "base/utf8.h"

namespace talmo {
namespace url_text {
namespace {

constexpr uint8_t bit(EncodeSet set) {
  return uint8_t{1} << static_cast<int>(set);
}

// One bit per encode set for every byte value.
constexpr std::array<uint8_t, 256> kEncodeTable = [] {
  std::array<uint8_t, 256> table{};
  auto add = [&](EncodeSet set, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  // Bits 0 to 5, one for each of the six encode sets; a seventh set needs this mask widened, and a
  // ninth no longer fits in uint8_t.
  const uint8_t all = 0x3F;
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = all;
  add(EncodeSet::kFragment, " \"<>`");
  for (EncodeSet set :
       {EncodeSet::kQuery, EncodeSet::kSpecialQuery, EncodeSet::kPath, EncodeSet::kUserinfo})
    add(set, " \"#<>");
  add(EncodeSet::kSpecialQuery, "'");
  for (EncodeSet set : {EncodeSet::kPath, EncodeSet::kUserinfo}) add(set, "?^`{}");
  add(EncodeSet::kUserinfo, "/:;=@[\\]|");
  return table;
}();

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// '%' is in no set, so escapes already present in the text pass through unchanged. A byte such as
// 0xC3 comes out as "%C3".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!(kEncodeTable[c] & bit(set))) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, 3);
}

}  // namespace url_text

using url_text::hex_value;
using url_text::is_hex;

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // An incomplete or non-hex escape is kept literally. Output is not scanned again: "%2541"
    // gives "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::string percent_decode_utf8_lossy(std::string_view input) {
  std::string decoded = percent_decode(input);
  return is_valid_utf8(decoded) ? decoded : utf8_lossy(decoded);
}

std::string utf8_lossy(std::string_view input) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(input.size());
  int needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  size_t sequence_start = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    if (needed == 0) {
      sequence_start = i;
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // Narrowing the range of the second byte rejects overlong forms (E0, F0), surrogates (ED)
        // and values above U+10FFFF (F4).
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte is not part of the sequence: replace what came before and
      // look at the byte again on its own.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      // Cannot wrap, since a lead byte came before. E2 82 41 gives one replacement, then 'A'.
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.append(input.substr(sequence_start, i - sequence_start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacement;
  return out;
}

}  // namespace talmo
