#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bridge/json.h"

namespace talmo {
namespace {

// Bytes a string cannot be copied with unchanged: they are escaped, or start
// a UTF-8 sequence to check.
constexpr auto kNotPlain = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// The length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, surrogates or code points past U+10FFFF), or 0.
size_t utf8_sequence_length(std::string_view text) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  auto within = [](unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
  };
  const unsigned char lead = byte(0);
  if (within(lead, 0xC2, 0xDF)) return within(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (within(lead, 0xE0, 0xEF)) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return within(byte(1), low, high) && within(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (within(lead, 0xF0, 0xF4)) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(byte(1), low, high) && within(byte(2), 0x80, 0xBF) && within(byte(3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// The text being written: std::string's own appends are calls that cost more
// than the few bytes most of them add.
class Output {
 public:
  void operator+=(char c) {
    if (used_ == text_.size()) grow(1);
    text_[used_++] = c;
  }
  void operator+=(std::string_view bytes) {
    if (text_.size() - used_ < bytes.size()) grow(bytes.size());
    std::memcpy(text_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  size_t size() const { return used_; }
  void truncate(size_t size) { used_ = size; }
  std::string take() && {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  // Rare: kept out of line so that the appends above stay small enough to inline.
  [[gnu::noinline]] void grow(size_t more) {
    text_.resize(std::max(2 * text_.size(), used_ + more + 256));
  }

  std::string text_;
  size_t used_ = 0;
};

void append_escape(unsigned char c, Output& out) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out += std::string_view(escape, sizeof escape);
    }
  }
}

// Whether any of the eight bytes in `word` is not plain. May say so of a
// plain byte that follows one that is not, never the other way round.
bool has_not_plain(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const bool below_space = (word - 0x20 * kOnes) & ~word & kHighs;
  return (word & kHighs) || below_space || has_zero(word ^ ('"' * kOnes)) ||
         has_zero(word ^ ('\\' * kOnes));
}

// The first byte at or after `at` that is not plain, or the end of `text`.
size_t plain_run_end(std::string_view text, size_t at) {
  for (uint64_t word; at + 8 <= text.size(); at += 8) {
    std::memcpy(&word, text.data() + at, 8);
    if (has_not_plain(word)) break;
  }
  while (at < text.size() && !kNotPlain[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

// Writes `text` quoted and escaped; false, leaving `out` as it was, for text
// that is not UTF-8.
bool append_string(std::string_view text, Output& out) {
  const size_t start = out.size();
  out += '"';
  size_t plain_from = 0, at = 0;
  while ((at = plain_run_end(text, at)) < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const size_t length = utf8_sequence_length(text.substr(at));
      if (length == 0) {
        out.truncate(start);
        return false;
      }
      at += length;
    } else {
      out += text.substr(plain_from, at - plain_from);
      append_escape(c, out);
      plain_from = ++at;
    }
  }
  out += text.substr(plain_from);
  out += '"';
  return true;
}

template <class Number>
void append_integer(Number number, Output& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out += std::string_view(digits, end - digits);
}

template <class Json>
void append_json(const Json& value, Output& out) {
  using Type = typename Json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(value.template get<typename Json::number_integer_t>(), out);
      return;
    case Type::number_unsigned:
      append_integer(value.template get<typename Json::number_unsigned_t>(), out);
      return;
    case Type::string:
      // nlohmann's own writing throws its exception for text that is not UTF-8.
      if (!append_string(*value.template get_ptr<const typename Json::string_t*>(), out))
        out += value.dump();
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const Json& item : *value.template get_ptr<const typename Json::array_t*>()) {
        if (!first) out += ',';
        first = false;
        append_json(item, out);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : *value.template get_ptr<const typename Json::object_t*>()) {
        if (!first) out += ',';
        first = false;
        if (!append_string(name, out)) out += Json(name).dump();
        out += ':';
        append_json(member, out);
      }
      out += '}';
      return;
    }
    default:
      // Floats keep nlohmann's shortest text ("1.0", "null" for non-finite);
      // binary and discarded values are rare.
      out += value.dump();
  }
}

template <class Json>
std::string dump(const Json& value) {
  Output out;
  append_json(value, out);
  return std::move(out).take();
}

}  // namespace

std::string dump_json(const nlohmann::json& value) {
  return dump(value);
}

std::string dump_json(const nlohmann::ordered_json& value) {
  return dump(value);
}

}  // namespace talmo
