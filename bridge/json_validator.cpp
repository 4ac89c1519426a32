#include "bridge/json_validator.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/url_text.h"
#include "base/utf8.h"

namespace talmo {
namespace {

constexpr uint64_t kOnes = ~uint64_t{0} / 255;
constexpr uint64_t kHighBits = kOnes * 0x80;

// The high bit of every byte of `word` (read in memory order) that a string
// cannot simply pass over: below 0x20, a quote, a backslash or not ASCII. The
// lowest bit set is exact; bits above it may not be.
uint64_t special_bytes(uint64_t word) {
  auto zero_bytes = [](uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
  return below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) |
         (word & kHighBits);
}

class Validator {
 public:
  Validator(std::string_view text, size_t max_nesting)
      : at_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(at_ + text.size()),
        max_nesting_(max_nesting) {}

  bool document() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  bool value(size_t depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool object(size_t depth) {
    return items(depth, '}', [&] {
      if (at_ == end_ || *at_ != '"' || !string()) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      return value(depth);
    });
  }

  bool array(size_t depth) {
    return items(depth, ']', [&] { return value(depth); });
  }

  // The opening bracket at the cursor, then `item`s separated by commas up to
  // `close`, at nesting `depth`.
  template <class Item>
  bool items(size_t depth, unsigned char close, Item item) {
    if (depth > max_nesting_) return false;
    ++at_;
    skip_space();
    if (take(close)) return true;
    do {
      skip_space();
      if (!item()) return false;
      skip_space();
    } while (take(','));
    return take(close);
  }

  bool string() {
    ++at_;  // the opening quote
    for (;;) {
      while (end_ - at_ >= 8) {
        uint64_t word;
        std::memcpy(&word, at_, 8);
        // The first byte in memory is the lowest below.
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        if (const uint64_t special = special_bytes(word)) {
          at_ += std::countr_zero(special) / 8;
          break;
        }
        at_ += 8;
      }
      if (at_ == end_) return false;
      const unsigned char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++at_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
  }

  bool escape() {
    ++at_;  // the backslash
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u': {
        const int unit = code_unit();
        if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff)) return false;
        if (unit < 0xd800 || unit > 0xdbff) return true;
        // A high surrogate must be followed by an escaped low one.
        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
        at_ += 2;
        const int low = code_unit();
        return low >= 0xdc00 && low <= 0xdfff;
      }
      default:
        return false;
    }
  }

  // Four hex digits, or -1.
  int code_unit() {
    if (end_ - at_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char digit = *at_++;
      if (!url_text::is_hex(digit)) return -1;
      unit = unit * 16 + url_text::hex_value(digit);
    }
    return unit;
  }

  bool utf8_sequence() {
    const size_t length = utf8_sequence_length(
        std::string_view(reinterpret_cast<const char*>(at_), size_t(end_ - at_)));
    at_ += length;
    return length > 0;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, vouched for only when the
  // reader certainly takes it: an integer of at most 18 digits (the reader
  // refuses integers beyond 64 bits), any other number only when its value is
  // below 10^308, so that reading it as a double cannot overflow.
  bool number() {
    take('-');
    size_t integer_digits = 0;
    if (take('0')) {
      // A value below one: only its exponent can make it large.
    } else {
      integer_digits = digits();
      if (integer_digits == 0) return false;
    }
    bool fraction = false;
    if (take('.')) {
      if (digits() == 0) return false;
      fraction = true;
    }
    if (!fraction && (at_ == end_ || (*at_ != 'e' && *at_ != 'E'))) return integer_digits <= 18;
    int64_t exponent = 0;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      const bool negative = take('-');
      if (!negative) take('+');
      const unsigned char* first = at_;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
        if (exponent < 100000) exponent = exponent * 10 + (*at_ - '0');
        ++at_;
      }
      if (at_ == first) return false;
      if (negative) exponent = -exponent;
    }
    return int64_t(integer_digits) + exponent <= 308;
  }

  size_t digits() {
    const unsigned char* first = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return size_t(at_ - first);
  }

  bool literal(std::string_view word) {
    if (size_t(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
      return false;
    at_ += word.size();
    return true;
  }

  bool take(unsigned char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  size_t max_nesting_;
};

}  // namespace

bool vouches_for_json(std::string_view text, size_t max_nesting) {
  return Validator(text, max_nesting).document();
}

}  // namespace talmo
