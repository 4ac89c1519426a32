/*
 * Converts 4-byte groups, read as big-endian numbers, to five base-85 digits and back. The decode
 * table is derived from the encoder's alphabet at compile time, so the two directions agree. Empty
 * input gives empty output.
 */
#include "base/z85.h"

#include <array>

namespace talmo {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::span<const uint8_t> data) {
  if (data.size() % 4 != 0) return fail("Z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t value = uint32_t{data[i]} << 24 | uint32_t{data[i + 1]} << 16 |
                     uint32_t{data[i + 2]} << 8 | uint32_t{data[i + 3]};
    char group[5];
    // The remainder yields the lowest digit first, so the group is filled from its end. The bytes
    // 0, 0, 0, 86 give digits 1 and 1, hence "00011".
    for (int j = 4; j >= 0; --j) {
      group[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::vector<uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length must be a multiple of 5");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    uint64_t value = 0;
    for (size_t j = 0; j < 5; ++j) {
      int8_t digit = kDecode[static_cast<uint8_t>(text[i + j])];
      if (digit < 0) return fail("invalid Z85 character at offset " + std::to_string(i + j));
      value = value * 85 + static_cast<uint64_t>(digit);
    }
    // Five digits reach 85^5 - 1 = 4437053124, above the 32-bit limit of 4294967295, which is why
    // value has 64 bits. "#####" fails here.
    if (value > UINT32_MAX) return fail("Z85 group at offset " + std::to_string(i) + " overflows");
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(value >> shift));
  }
  return out;
}

}  // namespace talmo
