/*
 * One engine, seeded once, feeds each draw here, so the sequence of values depends on the seed,
 * the standard library's distribution and the order of calls. value() picks a JSON kind, and its
 * arrays and objects call it again with one less depth. Strings are built code point by code point
 * and encoded to UTF-8 by hand; broken_string() then spoils one of them with an extra byte.
 */
#pragma once
// Seeded random JSON values for the tests of the JSON reader and writer:
// numbers at the edges of each type, strings with escapes, controls and every
// UTF-8 length, nesting a few levels deep.

#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace talmo::testing_json {

class RandomJson {
 public:
  explicit RandomJson(uint32_t seed) : random_(seed) {}

  // At depth 0 the draw stops at case 6, so no container can start and the recursion ends.
  nlohmann::json value(int depth = 4) {
    switch (pick(depth > 0 ? 9 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 1;
      case 2:
        return unsigned_integer();
      case 3:
        // The shift caps the operand at INT64_MAX, so the negation cannot overflow: UINT64_MAX >>
        // 1 negated, less 1, is exactly INT64_MIN.
        return -static_cast<int64_t>(unsigned_integer() >> 1) - int64_t(pick(2));
      case 4:
        return floating();
      case 5:
      case 6:
        return string();
      case 7: {
        nlohmann::json array = nlohmann::json::array();
        for (size_t n = pick(6); n > 0; --n) array.push_back(value(depth - 1));
        return array;
      }
      default: {
        nlohmann::json object = nlohmann::json::object();
        // A repeated key overwrites its earlier member, so the object may end up with fewer than n
        // members.
        for (size_t n = pick(6); n > 0; --n) object[string()] = value(depth - 1);
        return object;
      }
    }
  }

  // Text of valid UTF-8 code points, short and long runs of plain ASCII.
  std::string string() {
    std::string text;
    for (size_t n = pick(4) == 0 ? pick(200) : pick(8); n > 0; --n) append_code_point(text);
    return text;
  }

  // A string with one byte that breaks its UTF-8 somewhere.
  std::string broken_string() {
    static constexpr unsigned char kBad[] = {0x80, 0xBF, 0xC0, 0xC1, 0xE0,
                                             0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    std::string text = string();
    // The offset counts bytes, so it may split a multi-byte sequence; size() itself appends at the
    // end.
    text.insert(pick(text.size() + 1), 1, static_cast<char>(kBad[pick(std::size(kBad))]));
    return text;
  }

  // Returns 0 to bound - 1. The bound must be at least 1, because 0 - 1 wraps to the largest
  // size_t.
  size_t pick(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

 private:
  uint64_t unsigned_integer() {
    switch (pick(4)) {
      case 0:
        return pick(10);
      case 1:
        return UINT64_MAX - pick(3);
      case 2:
        return uint64_t(INT64_MAX) + pick(3) - 1;
      default:
        // Shifting by 0 to 63 bits spreads the magnitudes; unshifted draws would nearly all be
        // huge.
        return random_() >> pick(64);
    }
  }

  double floating() {
    switch (pick(4)) {
      case 0:
        return double(int64_t(pick(2001)) - 1000);  // integral, written with ".0"
      case 1:
        return pick(2) ? -0.0 : 5e-324;
      default: {
        double d;
        // Random bits may form an infinity or a NaN, which JSON cannot express, so those are drawn
        // again.
        do d = std::bit_cast<double>(uint64_t(random_()));
        while (!std::isfinite(d));
        return d;
      }
    }
  }

  void append_code_point(std::string& text) {
    static constexpr char32_t kEdges[] = {0x0,    0x1F,   0x7F,   0x80,   0x7FF,   0x800,
                                          0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    char32_t cp;
    switch (pick(8)) {
      case 0:
        cp = kEdges[pick(std::size(kEdges))];
        break;
      case 1:
        cp = U"\"\\/\b\f\n\r\t"[pick(8)];
        break;
      case 2:
        cp = char32_t(pick(0x20));
        break;
      case 3:
        // Surrogates have no valid UTF-8 form, hence the redraw.
        do cp = char32_t(pick(0x110000));
        while (cp >= 0xD800 && cp <= 0xDFFF);
        break;
      default:
        cp = char32_t(0x20 + pick(0x5F));
        break;
    }
    // For example 0x800 takes the three-byte branch and becomes E0 A0 80.
    if (cp < 0x80) {
      text += char(cp);
    } else if (cp < 0x800) {
      text += char(0xC0 | (cp >> 6));
      text += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      text += char(0xE0 | (cp >> 12));
      text += char(0x80 | ((cp >> 6) & 0x3F));
      text += char(0x80 | (cp & 0x3F));
    } else {
      text += char(0xF0 | (cp >> 18));
      text += char(0x80 | ((cp >> 12) & 0x3F));
      text += char(0x80 | ((cp >> 6) & 0x3F));
      text += char(0x80 | (cp & 0x3F));
    }
  }

  std::mt19937_64 random_;
};

}  // namespace talmo::testing_json
