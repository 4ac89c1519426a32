/*
 * Holds dump_json to the behaviour of nlohmann's own dump(), for hand-picked, ordered and random
 * values. Each value is written both ways, and text or exception is folded into one string, so a
 * value that dump() refuses must be refused by dump_json with the same message.
 */
#include "bridge/json.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/random_json.h"

namespace talmo {
namespace {

using testing_json::RandomJson;
using namespace std::string_literals;

// The writer's text, or the message of what it threw.
template <class Json, class Write>
std::string written(const Json& value, Write write) {
  try {
    // The prefixes "text " and "threw " keep a written text from ever matching an exception's
    // message. Exceptions of other types are not caught here and fail the test.
    return "text " + write(value);
  } catch (const nlohmann::json::exception& e) {
    return std::string("threw ") + e.what();
  }
}

// A template, since nlohmann::json and nlohmann::ordered_json are different types and both are
// compared.
template <class Json>
::testing::AssertionResult writes_as_dump(const Json& value) {
  const std::string got = written(value, [](const Json& v) { return dump_json(v); });
  const std::string want = written(value, [](const Json& v) { return v.dump(); });
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  wrote: " << ::testing::PrintToString(got)
                                       << "\n  dump:  " << ::testing::PrintToString(want);
}

TEST(JsonWriterTest, WritesTrickyValuesAsDumpDoes) {
  using json = nlohmann::json;
  // -0 is the integer 0, while -0.0 keeps its sign. dump() writes infinity and NaN as null and
  // binary values as an object with bytes and subtype. The s suffix keeps the leading NUL in its
  // string.
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      -0,
      1,
      -1,
      INT64_MIN,
      INT64_MAX,
      UINT64_MAX,
      0.0,
      -0.0,
      1.0,
      -1.5,
      1e300,
      5e-324,
      0.1,
      std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      "",
      "plain",
      "\"\\/\b\f\n\r\t",
      "\0\x01\x1f\x7f"s,
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf",
      json::array(),
      json::object(),
      json::array({1, "a", nullptr, json::array({json::object()})}),
      json{{"b", 1}, {"a", {{"\n", "\x01"}}}, {"", json::array()}},
      json::binary({1, 2, 3}),
      json::binary({1, 2}, 7),
      json(json::value_t::discarded),
      // Not UTF-8: a stray continuation, overlong forms, surrogates, past
      // U+10FFFF, a lead byte that cannot start, sequences cut short.
      "a\x80",
      "\xc0\x80",
      "\xc1\xbf",
      "\xe0\x80\x80",
      "\xe0\x9f\xbf",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xf0\x80\x80\x80",
      "\xf0\x8f\xbf\xbf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xff",
      "\xc3",
      "ok\xe2\x82",
      "\xf0\x9f\x98",
      "\xe2\x28\xa1",
      "ab\"\xc3(",
      json::array({"fine", "\xff"}),
      json{{"\xff", 1}},
      json{{"k", {{"deeper", "x\xc3"}}}},
  };
  // The type name is printed because streaming the value itself would dump it, which throws for
  // the strings that are not UTF-8.
  for (const json& value : cases) EXPECT_TRUE(writes_as_dump(value)) << value.type_name();
}

// Events are written from ordered values: member order is kept.
TEST(JsonWriterTest, WritesOrderedValuesAsDumpDoes) {
  // A plain json would sort these members as a, m, z.
  nlohmann::ordered_json value;
  value["z"] = 1;
  value["a"] = {{"y", "\t"}, {"b", 2.5}};
  value["m"] = nlohmann::ordered_json::array({"\xe2\x82\xac", -3});
  EXPECT_TRUE(writes_as_dump(value));
  // The bad string comes last, so the writer meets it only after members it can write, and must
  // still throw as dump() does.
  value["bad"] = "\xed\xa0\x80";
  EXPECT_TRUE(writes_as_dump(value));
}

TEST(JsonWriterTest, WritesRandomValuesAsDumpDoes) {
  RandomJson random(1215);
  for (int i = 0; i < 400; ++i) {
    nlohmann::json value = random.value();
    ASSERT_TRUE(writes_as_dump(value));
    // One string somewhere, as a value or a name, that is not UTF-8.
    nlohmann::json broken = nlohmann::json::array({value, random.broken_string()});
    ASSERT_TRUE(writes_as_dump(broken));
    // A list of one pair that starts with a string becomes an object, so here the broken string is
    // the member's name and comes before the value.
    ASSERT_TRUE(writes_as_dump(nlohmann::json{{random.broken_string(), value}}));
  }
}

}  // namespace
}  // namespace talmo
