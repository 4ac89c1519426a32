#pragma once
// Shell-style wildcard patterns matched against a whole label: `*` any run of
// characters, `?` one character, `[...]` one character of a set (ranges `a-z`,
// `[!...]` negated; a `]` right after the opening bracket or `!` is literal).
// Case-sensitive, no escape character (write `[*]` for a literal `*`), and `/`
// is an ordinary character. Characters are UTF-8 code points.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo {

class GlobPattern {
 public:
  // Fails for a malformed pattern: an unclosed `[` or a reversed range.
  static Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Range {
    char32_t low, high;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  static bool accepts(const Token& token, char32_t c);

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace talmo
