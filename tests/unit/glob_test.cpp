/*
 * Compiles glob patterns and matches them against whole labels, then checks that malformed
 * patterns are refused at compile time and that many stars stay affordable.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace talmo {

TEST(GlobPattern, MatchesWholeLabel) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "any/thing", true},
      {"m*n", "mn", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"*a*b", "xaxxb", true},
      {"*a*b", "xbxa", false},
      {"a**b", "ab", true},
      {"?", "", false},
      {"?", "x", true},
      {"?", "xy", false},
      {"?", "\xc3\xa9", true},  // one character, two bytes
      {"??", "\xc3\xa9", false},
      {"win-?", "win-1", true},
      {"a/*", "a/b/c", true},  // '/' is an ordinary character
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "Bx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"\xff?",
       "\xff"
       "a",
       true},  // invalid UTF-8 compares byte for byte
      {"\xff", "\xfe", false},
  };
  for (const Case& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    // Has to stop the test on failure, since the next line dereferences the pattern.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

TEST(GlobPattern, RejectsMalformedPatterns) {
  // A ] directly after [ or [! is a member of the set, not its end, so "[]" and "[!]" are still
  // unclosed. "[z-a]" is closed, but its range runs backwards.
  for (const char* text : {"[", "[abc", "main[", "[!", "[]", "[!]", "[z-a]"})
    EXPECT_FALSE(GlobPattern::compile(text)) << text;
}

TEST(GlobPattern, ManyStarsDoNotBacktrackExponentially) {
  // Exponential backtracking would never finish on this pair.
  auto pattern = GlobPattern::compile("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern);
  // The run of a's satisfies all of the pattern but its final b, so failure shows late. Adding a b
  // below makes the same text match.
  EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
  EXPECT_TRUE(pattern->matches(std::string(5000, 'a') + "b"));
}

}  // namespace talmo
