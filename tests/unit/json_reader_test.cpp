#include "bridge/json_reader.h"

#include <gtest/gtest.h>

#include "tests/support/json_reference.h"

namespace talmo {
namespace {

using testing_json::RandomJson;
using testing_json::reference_read;
using testing_json::same_json;
using namespace std::string_literals;

// Read, and checked without reading, as nlohmann reads it.
::testing::AssertionResult reads_as_reference(std::string_view text) {
  Result<nlohmann::json> got = read_json(text);
  Result<nlohmann::json> want = reference_read(text);
  Result<void> checked = check_json(text);
  if (bool(checked) != bool(want) ||
      (!checked && checked.error().message != want.error().message)) {
    return ::testing::AssertionFailure()
           << "text " << ::testing::PrintToString(std::string(text))
           << "\n  checked: " << (checked ? "ok" : checked.error().message)
           << "\n  want: " << (want ? "ok" : want.error().message);
  }
  if (got && want && same_json(*got, *want)) return ::testing::AssertionSuccess();
  if (!got && !want && got.error().message == want.error().message)
    return ::testing::AssertionSuccess();
  auto show = [](const Result<nlohmann::json>& r) {
    if (!r) return "error " + r.error().message;
    const char* kind = r->is_number_unsigned()  ? "unsigned "
                       : r->is_number_integer() ? "integer "
                       : r->is_number_float()   ? "float "
                                                : "";
    return kind + std::string(r->type_name()) + " " +
           r->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return ::testing::AssertionFailure() << "text " << ::testing::PrintToString(std::string(text))
                                       << "\n  read: " << show(got) << "\n  want: " << show(want);
}

TEST(JsonReaderTest, ReadsTrickyTextsAsNlohmannDoes) {
  const std::string cases[] = {
      // Numbers: each type and value, at and past the edges of 64 bits and doubles.
      "0",
      "-0",
      "[-0]",
      "{\"a\":-0}",
      "[ -0 ,0]",
      "-0.0",
      "-0e0",
      "0.0",
      "1E2",
      "1e-2",
      "1.5e3",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "9223372036854775807",
      "9223372036854775808",
      "123456789012345678901234567890",
      "1e400",
      "-1e400",
      "1e0400",
      "4.9e-324",
      "1e-400",
      "-1e-400",
      "2.2250738585072011e-308",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "1e-18446744073709551617",
      "1e18446744073709551617",
      "0e99999999999999999999999",
      // Halfway between two doubles, and mantissas longer than 19 digits.
      "1.00000000000000011102230246251565404236316680908203125",
      "9007199254740993.0",
      "0." + std::string(400, '0') + "1e400",
      "1" + std::string(400, '0') + "e-500",
      "0.1",
      "[1,-1,1.0,-1.0]",
      // A "-0" inside strings or longer numbers leaves zeros as they are.
      R"({"id":0,"name":"item-0","n":-0.5,"e":1e-0})",
      R"(["a -0", 0])",
      "01",
      "-01",
      "00",
      "1.",
      "-",
      "--1",
      ".5",
      "+1",
      "1e",
      "1e+",
      "1.e1",
      "1e1.5",
      "0x1",
      "-a",
      "NaN",
      "Infinity",
      "[-]",
      // Strings: escapes, surrogates, controls and UTF-8, valid and not.
      R"("\ud800")",
      R"("\udc00")",
      R"("\uDC00")",
      R"("\ud800\u0041")",
      R"("\ud800\udc00")",
      R"("\udbff\udfff")",
      R"("\ud800\ud800")",
      R"("\udc00\ud800")",
      R"("\u0000")",
      R"("a\u0000b")",
      R"("\/\b\f\n\r\t\"\\")",
      R"("\x")",
      R"("\u12")",
      R"("\U0041")",
      R"("\u00e9\u20AC")",
      "\"\xff\"",
      "\"\xc0\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"a\x01\"",
      "\"\t\"",
      "\"\x1f\"",
      "\"\x7f\"",
      "\"\0\""s,
      "[\"\xe2\x82\xac\xf0\x9f\x98\x80\"]",
      "\"unterminated",
      // Lone strings and unsigned integers, which are read without a parser.
      "9999999999999999999",
      "1234567890123456789",
      "7",
      "\"\"",
      "\"plain text \xc3\xa9\"",
      "\"a\"b\"",
      "\"\\\"",
      "\"",
      " 7",
      "7 ",
      // Structure, whitespace and what may follow the value.
      "",
      "  ",
      "1 2",
      "[1 2]",
      "[1,]",
      "{\"a\":1,}",
      "{1:2}",
      "{\"a\" 1}",
      "[1]\f",
      "1\x0b",
      "[1]\0"s,
      "1\0x"s,
      "{\"a\":1\0}"s,
      "\"a\"\0"s,
      " [1] ",
      "\t[1]\r\n",
      "\xef\xbb\xbf[1]",
      "\xef\xbb\xbf",
      "truex",
      "[true1]",
      "nul",
      "[true,false,null]",
      // Whole texts read without a parser, and their near misses.
      "{}",
      "[]",
      "null",
      "true",
      "false",
      "{ }",
      "[ ]",
      " {}",
      "{}x",
      "{]",
      "[}",
      "nulL",
      "True",
      "[[],{}]",
      "{\"\":\"\"}",
      // nlohmann keeps the last of duplicate names.
      R"({"a":1,"a":[2],"b":{"c":1,"c":2}})",
  };
  for (const std::string& text : cases) EXPECT_TRUE(reads_as_reference(text));
  EXPECT_TRUE(reads_as_reference(std::string_view()));
}

TEST(JsonReaderTest, RefusesNestingDeeperThanTheLimitWhateverFollows) {
  auto nested = [](size_t depth, std::string_view inner, std::string_view tail) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += inner;
    for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text + std::string(tail);
  };
  for (size_t depth : {127, 128, 129, 1100}) {
    for (std::string_view tail : {"", " ", "x"}) {
      EXPECT_TRUE(reads_as_reference(nested(depth, "1", tail))) << depth << " " << tail;
      EXPECT_TRUE(reads_as_reference(nested(depth, "-0", tail))) << depth << " " << tail;
    }
  }
  Result<nlohmann::json> too_deep = read_json(nested(129, "1", ""));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "JSON nesting deeper than 128 levels");
}

// Random documents, as written and with a byte changed, read as nlohmann reads them.
TEST(JsonReaderTest, ReadsRandomDocumentsAsNlohmannDoes) {
  RandomJson random(20261215);
  static constexpr char kReplacements[] = "\"\\[]{},:-0eE.1 \x01\x80\xff";
  for (int i = 0; i < 400; ++i) {
    const std::string text = random.value().dump();
    ASSERT_TRUE(reads_as_reference(text));
    std::string changed = text;
    changed[random.pick(changed.size())] = kReplacements[random.pick(sizeof kReplacements - 1)];
    ASSERT_TRUE(reads_as_reference(changed));
  }
}

// Many small records, as in the benchmark's payload, just within the size of
// a thread's warm parser and past it (a parser of the text's own).
TEST(JsonReaderTest, ReadsLargePayloadsAsNlohmannDoes) {
  for (size_t size : {250u << 10, 300u << 10}) {
    std::string text = "{\"items\":[";
    for (size_t i = 0; text.size() < size; ++i) {
      if (i) text += ',';
      text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
              "\",\"done\":true,\"tags\":[\"alpha\",\"beta\"],\"x\":-" + std::to_string(i) + ".5}";
    }
    text += "]}";
    EXPECT_TRUE(reads_as_reference(text)) << size;
    EXPECT_TRUE(reads_as_reference("\xef\xbb\xbf" + text)) << size;
    std::string deep = std::string(129, '[') + text + std::string(129, ']');
    EXPECT_TRUE(reads_as_reference(deep)) << size;
    text.back() = ']';
    EXPECT_TRUE(reads_as_reference(text)) << size;
  }
}

}  // namespace
}  // namespace talmo
