#include "base/glob.h"

#include <algorithm>

namespace talmo {
namespace {

// Decodes UTF-8 into code points. A byte that does not start a valid sequence
// becomes a code point of its own in the surrogate range (never produced by
// valid UTF-8), so malformed input still compares byte for byte.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = len != 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= kMinForLength[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (valid) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xDC00 + b);
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  const std::u32string p = decode(text);
  for (size_t i = 0; i < p.size(); ++i) {
    Token token{};
    if (p[i] == U'*') {
      // Consecutive stars mean the same as one.
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (p[i] == U'?') {
      token.kind = Token::Kind::AnyOne;
    } else if (p[i] == U'[') {
      token.kind = Token::Kind::Set;
      size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') {
        token.negated = true;
        ++j;
      }
      const size_t first = j;
      for (; j < p.size() && (p[j] != U']' || j == first); ++j) {
        Range range{p[j], p[j]};
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          range.high = p[j + 2];
          j += 2;
          if (range.high < range.low)
            return fail("glob pattern has a reversed range: " + pattern.text_);
        }
        token.ranges.push_back(range);
      }
      if (j >= p.size()) return fail("glob pattern has an unclosed '[': " + pattern.text_);
      i = j;
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = p[i];
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

bool GlobPattern::accepts(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      const bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                  [c](const Range& r) { return r.low <= c && c <= r.high; });
      return in != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

// Greedy matching that remembers only the last star: on a mismatch the last
// star absorbs one more character and matching resumes after it. Earlier
// stars never need revisiting, so the cost is at most pattern × label steps
// instead of exponential backtracking.
bool GlobPattern::matches(std::string_view label) const {
  const std::u32string s = decode(label);
  size_t ti = 0, si = 0;
  size_t star_ti = tokens_.size(), star_si = 0;
  while (si < s.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) {
      star_ti = ti++;
      star_si = si;
    } else if (ti < tokens_.size() && accepts(tokens_[ti], s[si])) {
      ++ti;
      ++si;
    } else if (star_ti != tokens_.size()) {
      ti = star_ti + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) ++ti;
  return ti == tokens_.size();
}

}  // namespace talmo
