/*
 * Runs texts through the JSON reader and the check that only judges them, and holds the outcome
 * against values given here or parsed by nlohmann. Nearly all of the tests go through one helper,
 * which compares the ways of reading and hands the value out through a pointer, so that a test can
 * then ask whether it was read and what it holds. The member walker is tested apart, on the raw
 * text it delivers.
 */
#include <gtest/gtest.h>

#include "bridge/json.h"
#include "tests/support/random_json.h"

namespace talmo {
namespace {

using testing_json::RandomJson;
using namespace std::string_literals;

// Read, checked without reading, and both again where the text lies padded:
// all four give one verdict and one message.
::testing::AssertionResult reads_consistently(std::string_view text,
                                              Result<nlohmann::json>* out = nullptr) {
  // The text is copied into Bytes first because the padded overloads take PaddedBytes, while the
  // others get the caller's own view.
  const PaddedBytes padded(Bytes(text.begin(), text.end()));
  Result<nlohmann::json> read = read_json(text);
  const Result<nlohmann::json> read_padded = read_json(padded);
  const Result<void> checks[] = {check_json(text), check_json(padded)};
  auto message = [](const auto& r) { return r ? std::string("ok") : r.error().message; };
  const std::string want = message(read);
  // The messages are compared first: only when both are "ok" do both results hold a value, so the
  // dereference must stay behind that test.
  bool same = message(read_padded) == want && (!read || *read_padded == *read);
  for (const Result<void>& checked : checks) same = same && message(checked) == want;
  // The move comes after the last comparison, and the failure text below uses only the copy in
  // want. The result is handed out on a mismatch too.
  if (out) *out = std::move(read);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "text " << ::testing::PrintToString(std::string(text)) << "\n  read: " << want
         << "\n  read padded: " << message(read_padded) << "\n  checked: " << message(checks[0])
         << "\n  checked padded: " << message(checks[1]);
}

TEST(JsonReaderTest, ReadsWhatThePageWrote) {
  struct Case {
    std::string text;
    nlohmann::json value;
  };
  // "-0" is expected as an unsigned integer, "-0.0" as a double. In the row with 400 zeros the 1
  // stands at the 401st decimal place, so the value is 10^-401 times 10^400, which is 0.1, though
  // either part alone is beyond a double.
  const Case cases[] = {
      {"0", 0u},
      {"-0", 0u},
      {"-0.0", -0.0},
      {"1E2", 100.0},
      {"18446744073709551615", UINT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"1e-400", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0." + std::string(400, '0') + "1e400", 0.1},
      {R"("\ud800\udc00\u00e9\/\b")", "\xf0\x90\x80\x80\xc3\xa9/\b"},
      {R"("a\u0000b")", "a\0b"s},
      {" \t[1,\"x\",true,null]\r\n", nlohmann::json::array({1, "x", true, nullptr})},
      // Of two members with one name the last counts.
      {R"({"a":1,"a":[2],"b":{"c":1,"c":2}})", nlohmann::json{{"a", {2}}, {"b", {{"c", 2}}}}},
  };
  for (const Case& c : cases) {
    // Starting from a failure means that a value can only come from the helper.
    Result<nlohmann::json> read = fail("unread");
    ASSERT_TRUE(reads_consistently(c.text, &read));
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    EXPECT_EQ(*read, c.value) << c.text;
    // nlohmann's equality compares numbers across types, so 0 equals 0.0. Only the type tells an
    // integer from a double, and it is compared for the outermost value alone.
    EXPECT_EQ(read->type(), c.value.type()) << c.text;
  }
}

// The reader's verdict stands, also where nlohmann would read the text: an
// integer beyond 64 bits, a byte order mark, a NUL byte after the value.
TEST(JsonReaderTest, RefusesWhatItDoesNotTake) {
  // The s suffix keeps the NUL bytes in the text: without it "1\0x" would end at the NUL and be
  // read as a plain 1. The integer in brackets is 385 above the largest 64-bit one.
  const std::string cases[] = {
      "18446744073709551616",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "[18446744073709552000]",
      "\xef\xbb\xbf[1]",
      "\xef\xbb\xbf",
      "1\0x"s,
      "[1]\0"s,
      "1e400",
      "-1e400",
      "1.7976931348623159e308",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "NaN",
      R"("\ud800")",
      R"("\udc00\ud800")",
      R"("\x")",
      "\"\xff\"",
      "\"\xed\xa0\x80\"",
      "\"a\x01\"",
      "\"unterminated",
      "",
      "  ",
      "1 2",
      "[1,]",
      "{\"a\":1,}",
      "{1:2}",
      "[1]\f",
      "truex",
      "nul",
  };
  for (const std::string& text : cases) {
    Result<nlohmann::json> read = fail("unread");
    ASSERT_TRUE(reads_consistently(text, &read));
    EXPECT_FALSE(read) << ::testing::PrintToString(text);
  }
  // A default view has a null data pointer, unlike the empty string in the table, which points at
  // real storage.
  EXPECT_FALSE(read_json(std::string_view()));
}

TEST(JsonReaderTest, RefusesNestingDeeperThanTheLimitWhateverFollows) {
  // Arrays and objects alternate from the outside in, so depth 3 gives [{"k":[1]}]. The second
  // loop walks the same indices backwards to close each level with its own bracket; testing before
  // the decrement lets the unsigned index stop at zero.
  auto nested = [](size_t depth, std::string_view tail) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text + std::string(tail);
  };
  for (size_t depth : {127, 128, 129, 1100}) {
    for (std::string_view tail : {"", " ", "x"}) {
      Result<nlohmann::json> read = fail("unread");
      ASSERT_TRUE(reads_consistently(nested(depth, tail), &read));
      // A trailing space is allowed and an "x" is not. Text that is both too deep and followed by
      // "x" has two faults, and the helper demands that all ways report the same one.
      EXPECT_EQ(bool(read), depth <= kMaxJsonNesting && tail != "x") << depth << " " << tail;
    }
  }
}

// Random documents read back as they were written, and with a byte changed
// the four ways of reading still agree.
TEST(JsonReaderTest, RandomDocumentsReadBackAndAgreeWhenChanged) {
  RandomJson random(20261215);
  static constexpr char kReplacements[] = "\"\\[]{},:-0eE.1 \x01\x80\xff";
  for (int i = 0; i < 400; ++i) {
    const nlohmann::json value = random.value();
    const std::string text = value.dump();
    Result<nlohmann::json> read = fail("unread");
    ASSERT_TRUE(reads_consistently(text, &read));
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, value) << text;
    std::string changed = text;
    // The minus one leaves out the literal's terminating NUL. The changed text may still be valid
    // JSON, for instance with one digit swapped for another, so only agreement is asserted below
    // and not refusal.
    changed[random.pick(changed.size())] = kReplacements[random.pick(sizeof kReplacements - 1)];
    ASSERT_TRUE(reads_consistently(changed));
  }
}

// Many small records, just within the size of a thread's warm parser and past
// it (a parser of the text's own).
TEST(JsonReaderTest, ReadsLargePayloadsEitherWay) {
  for (size_t size : {250u << 10, 300u << 10}) {
    std::string text = "{\"items\":[";
    // Whole records are appended until the size is reached, so the text ends slightly above it.
    // Record 7 carries "x":-7.5, which mixes doubles with the integers.
    for (size_t i = 0; text.size() < size; ++i) {
      if (i) text += ',';
      text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
              "\",\"done\":true,\"tags\":[\"alpha\",\"beta\"],\"x\":-" + std::to_string(i) + ".5}";
    }
    text += "]}";
    Result<nlohmann::json> read = fail("unread");
    ASSERT_TRUE(reads_consistently(text, &read));
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(*read, nlohmann::json::parse(text)) << size;
    // The last variant swaps the closing brace for a bracket, so its fault lies in the very last
    // byte, after all the records.
    for (const std::string& refused :
         {"\xef\xbb\xbf" + text, std::string(129, '[') + text + std::string(129, ']'),
          text.substr(0, text.size() - 1) + "]"}) {
      ASSERT_TRUE(reads_consistently(refused, &read));
      EXPECT_FALSE(read) << size;
    }
  }
}

// The members of an object, delimited in one pass without being read.
TEST(JsonReaderTest, WalksTheMembersOfAnObject) {
  std::vector<std::pair<std::string, std::string>> seen;
  // The third value, nul, is no JSON, yet the walk succeeds: values are delimited, not judged.
  ASSERT_TRUE(for_each_member(R"( {"a" : [1, "]"] , "b\"":{"c":{}},"a":nul} )",
                              [&](std::string_view name, std::string_view value) -> Result<void> {
                                seen.emplace_back(name, value);
                                return {};
                              }));
  // Names arrive with their quotes and escapes, values without the spaces around them. The bracket
  // inside the string does not end the array, and both members named "a" are delivered in order.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"\"a\"", "[1, \"]\"]"}, {R"("b\"")", R"({"c":{}})"}, {"\"a\"", "nul"}};
  EXPECT_EQ(seen, want);
  for (const char* text : {"[1]", "{\"a\":1", "{\"a\" 1}", "{\"a\":1} x", "\xef\xbb\xbf{}"}) {
    // The callback accepts whatever it gets, so a failure here comes from the walk itself.
    Result<void> walked = for_each_member(
        text, [](std::string_view, std::string_view) -> Result<void> { return {}; });
    EXPECT_FALSE(walked) << text;
  }
}

}  // namespace
}  // namespace talmo
