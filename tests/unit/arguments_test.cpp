/*
 * Checks how a bridge command's arguments are read out of the request body. The tests build a
 * request with request_with, pass it to read_argument, read_optional_argument or read_channel, and
 * look at the result, which carries either the value or an error. Several compare the error
 * message in full, so the wording is part of what they fix. The remaining tests cover number
 * ranges, lists, null and absent keys, and channel references.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

// The default command has a plugin prefix, while the expected messages name just `emit_to`, the
// part after the bar. The label "main" is what the channel test later finds on the channel it
// reads.
BridgeRequest request_with(Body body, std::string command = "plugin:event|emit_to") {
  BridgeRequest request;
  request.command = std::move(command);
  request.body = std::move(body);
  request.webview_label = "main";
  return request;
}

TEST(Arguments, ErrorsNameTheKeyAndTheBareCommand) {
  struct Case {
    const char* what;
    Body body;
    std::string expected;
  };
  // A null body must give the same message as an empty object. A bytes payload has no keys to
  // search, so it gets a message of its own. The last three cases find `target` but fail while its
  // fields are turned into an EventTarget.
  const Case cases[] = {
      {"missing", nlohmann::json::object(),
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"null body has no keys", nlohmann::json(nullptr),
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"bytes", Bytes{1, 2},
       "invalid args `target` for command `emit_to`: command emit_to expected a value for key "
       "target but the IPC call used a bytes payload"},
      {"unknown kind", nlohmann::json{{"target", {{"kind", "Nowhere"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nowhere`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {"missing kind", nlohmann::json{{"target", {{"label", "main"}}}},
       "invalid args `target` for command `emit_to`: missing field `kind`"},
      {"missing label", nlohmann::json{{"target", {{"kind", "Window"}}}},
       "invalid args `target` for command `emit_to`: missing field `label`"},
  };
  for (const auto& c : cases) {
    auto target = read_argument<EventTarget>(request_with(c.body), "target");
    ASSERT_FALSE(target) << c.what;
    EXPECT_EQ(target.error().message, c.expected) << c.what;
  }
}

TEST(Arguments, ReaderMessageHasNoLibraryPrefix) {
  // The JSON library starts its exception texts with a bracketed exception name and number; the
  // expected message holds just the readable part after it.
  auto value = read_argument<std::string>(request_with(nlohmann::json{{"name", 5}}), "name");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message,
            "invalid args `name` for command `emit_to`: type must be string, but is number");
}

TEST(Arguments, IntegersMustFitWithoutWrappingOrTruncation) {
  // Plain casts would hide these: -1 would wrap to 4294967295, 4294967296 (2^32) would wrap to 0,
  // and 1.5 would become 1. The string "7" is not parsed as a number.
  for (nlohmann::json bad : {nlohmann::json(-1), nlohmann::json(4294967296ull), nlohmann::json(1.5),
                             nlohmann::json("7")}) {
    auto value = read_argument<uint32_t>(request_with(nlohmann::json{{"id", bad}}), "id");
    EXPECT_FALSE(value) << bad.dump();
  }
  // 2^32 - 1 is the largest value the type holds, so the upper bound must be inclusive.
  auto max = read_argument<uint32_t>(request_with(nlohmann::json{{"id", 4294967295u}}), "id");
  ASSERT_TRUE(max);
  EXPECT_EQ(*max, 4294967295u);
}

TEST(Arguments, NumbersInsideListsAndNarrowFloatsAreRangeChecked) {
  // The braces passed in become a JSON array, except {{"a", 1}}, which the library reads as the
  // object {"a": 1}.
  auto body = [](nlohmann::json value) { return request_with(nlohmann::json{{"v", value}}); };
  // A float past the range once converted with undefined behaviour.
  EXPECT_FALSE(read_argument<std::vector<uint32_t>>(body({1, 1.18e20}), "v"));
  // One past the top of uint8_t, so the limit comes from the element type and not from a common
  // integer type.
  EXPECT_FALSE(read_argument<std::vector<uint8_t>>(body({256}), "v"));
  EXPECT_FALSE(read_argument<std::vector<uint32_t>>(body({{"a", 1}}), "v"));
  // Finite as a double but far above the largest float, about 3.4e38.
  EXPECT_FALSE(read_argument<float>(body(1e300), "v"));
  EXPECT_FALSE(read_argument<double>(body("1"), "v"));
  auto list = read_argument<std::vector<uint32_t>>(body({0, 4294967295u}), "v");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<uint32_t>{0, 4294967295u}));
  // Parsed from text so that the empty inner list is plainly an array.
  auto nested = read_argument<std::vector<std::vector<std::string>>>(
      body(nlohmann::json::parse(R"([["a"], []])")), "v");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->size(), 2u);
  // A whole JSON number is accepted where a float is wanted.
  auto number = read_argument<float>(body(-2), "v");
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, -2.0f);
}

TEST(Arguments, OptionalTreatsNullAsMissingButStillChecksShape) {
  // The result has two layers: the outer one tells whether reading succeeded, the inner one
  // whether a value was present. Null and an absent key both succeed with an empty inner value.
  auto null =
      read_optional_argument<std::string>(request_with(nlohmann::json{{"p", nullptr}}), "p");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
  auto missing = read_optional_argument<std::string>(request_with(nlohmann::json::object()), "p");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // Being optional excuses an absent value, not a wrong one: a number for a string and a bytes
  // payload both still fail.
  EXPECT_FALSE(read_optional_argument<std::string>(request_with(nlohmann::json{{"p", 1}}), "p"));
  EXPECT_FALSE(read_optional_argument<std::string>(request_with(Bytes{}), "p"));
}

TEST(Arguments, ChannelValues) {
  testing::FakePageHost host;
  ChannelDataQueue queue;
  // Begins with the closing backtick, so each case appends it straight after the rejected text.
  const std::string invalid = "`, expected a string in the `__CHANNEL__:ID` format";
  struct Case {
    nlohmann::json value;
    std::optional<uint32_t> id;  // nullopt: rejected
    std::string error;
  };
  // What follows the prefix must be a whole uint32_t: "+5" reads as 5 and 4294967295 still fits,
  // while 4294967296, "-1", a lone "+" and no digits are refused. A string of the wrong form gets
  // the channel message; the bare number 42 fails earlier, as an argument of the wrong type.
  const Case cases[] = {
      {"__CHANNEL__:42", 42, ""},
      {"__CHANNEL__:+5", 5, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:", std::nullopt, "invalid channel value `__CHANNEL__:" + invalid},
      {"__CHANNEL__:-1", std::nullopt, "invalid channel value `__CHANNEL__:-1" + invalid},
      {"__CHANNEL__:x", std::nullopt, "invalid channel value `__CHANNEL__:x" + invalid},
      {"__CHANNEL__:+", std::nullopt, "invalid channel value `__CHANNEL__:+" + invalid},
      {"__CHANNEL__:4294967296", std::nullopt,
       "invalid channel value `__CHANNEL__:4294967296" + invalid},
      {"42", std::nullopt, "invalid channel value `42" + invalid},
      {42, std::nullopt,
       "invalid args `onEvent` for command `download`: type must be string, but is number"},
  };
  for (const auto& c : cases) {
    auto request = request_with(nlohmann::json{{"onEvent", c.value}}, "plugin:updater|download");
    auto channel = read_channel(request, "onEvent", host, queue);
    if (c.id) {
      ASSERT_TRUE(channel) << c.value.dump();
      EXPECT_EQ(channel->callback_id(), *c.id);
      EXPECT_EQ(channel->webview_label(), "main");
    } else {
      ASSERT_FALSE(channel) << c.value.dump();
      EXPECT_EQ(channel.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace talmo
