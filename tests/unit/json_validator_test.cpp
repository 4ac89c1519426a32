#include "bridge/json_validator.h"

#include <gtest/gtest.h>

#include "bridge/json.h"

namespace talmo {
namespace {

using namespace std::string_literals;

// Each text with whether the validator vouches for it. It may refuse valid
// text (then the reader decides), but must never vouch for what the reader
// refuses.
TEST(JsonValidator, VouchesOnlyForWhatTheReaderReads) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":[1,-2.5e-3,true,false,null,"x"],"b":{}})", true},
      {" \t\r\n[ ] ", true},
      {R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00")", true},
      {"\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\x7f"
       "\"",
       true},
      {"\"plain ascii over several words, and more\"", true},
      {"1e307", true},
      {"0.5e308", true},
      {"123e305", true},
      {"1e-999", true},
      {"-0", true},
      {"-999999999999999999", true},
      {"999999999999999999", true},
      // Left to the reader: a number that might not fit a double, an integer
      // that might not fit 64 bits, a byte order mark (which it refuses).
      {"1e308", false},
      {"1e309", false},
      {"10e307", false},
      {"1000000000000000000", false},
      {"18446744073709551615", false},
      {"18446744073709551616", false},
      {"[-9223372036854775809]", false},
      {"123456789012345678901234567890", false},
      {"\xef\xbb\xbf{}", false},
      // Not JSON.
      {"", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({1:2})", false},
      {"[1] x", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"+1", false},
      {"1e", false},
      {"1e+", false},
      {"tru", false},
      {"nulll", false},
      {"\"a\tb\"", false},
      {"\"a\x01\"", false},
      {"\"unterminated", false},
      {R"("\x")", false},
      {R"("\u12G4")", false},
      {R"("\u12")", false},
      {R"("\uD800")", false},
      {R"("\uDC00")", false},
      {R"("\uD800\u0041")", false},
      {R"("\uD800x")", false},
      {"\"\xc0\x80\"", false},
      {"\"\xc1\xbf\"", false},
      {"\"\xe0\x80\x80\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"\"\xf0\x80\x80\x80\"", false},
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xf5\x80\x80\x80\"", false},
      {"\"\x80\"", false},
      {"\"\xe2\x82\"", false},
      {"\"\xe2\x82", false},
      {"[\"a\"\xff]", false},
  };
  for (const auto& [text, vouched] : cases) {
    const std::string shown = ::testing::PrintToString(text);
    EXPECT_EQ(vouches_for_json(text, kMaxJsonNesting), vouched) << shown;
    if (vouches_for_json(text, kMaxJsonNesting)) {
      EXPECT_TRUE(read_json(text)) << shown;
    }
  }
}

TEST(JsonValidator, RefusesNestingPastTheLimit) {
  auto nested = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
  };
  EXPECT_TRUE(vouches_for_json(nested(128), 128));
  EXPECT_FALSE(vouches_for_json(nested(129), 128));
}

}  // namespace
}  // namespace talmo
