#include "bridge/json_body.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge/json.h"
#include "bridge/page_calls.h"
#include "bridge/request.h"
#include "bridge/scheme_transport.h"

namespace talmo {
namespace {

// An object text of at least `size` bytes, with its members out of the order
// the JSON library writes them in and spaces it would not write.
std::string large_text(size_t size) {
  std::string text = "{ \"z\": 1, \"items\": [";
  for (size_t i = 0; text.size() < size; ++i)
    text += (i ? ", " : "") + std::string("{\"name\": \"item-") + std::to_string(i) + "\"}";
  return text + "], \"a\": \"\\u00e9\" }";
}

TEST(JsonBody, LargePayloadIsCheckedOnArrivalAndAnsweredAsSent) {
  const std::string text = large_text(300u << 10);
  Result<JsonBody> body = JsonBody::read(text);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(body->text(), text);
  EXPECT_EQ(body->value(), nlohmann::json::parse(text));
  // Copies share what was read.
  const JsonBody copy = *body;
  EXPECT_EQ(&copy.value(), &body->value());
}

// JSON.parse in a page refuses a byte order mark, and so does the reader: a
// kept payload, relayed as it came, never starts with one.
TEST(JsonBody, APayloadWithAByteOrderMarkIsRefusedLargeOrSmall) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text : {large_text(300u << 10), std::string("{}")}) {
    const std::string sent = bom + text;
    EXPECT_FALSE(JsonBody::read(Bytes(sent.begin(), sent.end()))) << text.size();
    EXPECT_FALSE(JsonBody::read(sent)) << text.size();
    EXPECT_FALSE(JsonBody::read(text.substr(0, 1) + bom + text.substr(1))) << text.size();
  }
}

// A command answering with its payload: a kept payload's text goes out as it
// came, shared and not copied, by either transport.
TEST(JsonBody, PayloadAnsweredAsSentIsSharedWhenKept) {
  const std::string text = large_text(300u << 10);
  Result<JsonBody> kept = JsonBody::read(text);
  ASSERT_TRUE(kept);
  const BridgeResponse answer = BridgeResponse::ok_payload(*kept);
  EXPECT_EQ(answer.kind, BridgeResponse::Kind::OkJson);
  EXPECT_EQ(answer.json_text(), text);
  const auto* shared = reinterpret_cast<const char*>(kept->shared_text()->data());
  EXPECT_EQ(answer.json_text().data(), shared);
  EXPECT_EQ(platform::body_text(scheme_response(answer).body).data(), shared);
  EXPECT_EQ(response_call(answer, 1, 2), response_call(BridgeResponse::ok_json(text), 1, 2));

  Result<JsonBody> small = JsonBody::read(R"({ "a": 1 })");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->shared_text(), nullptr);
  EXPECT_EQ(BridgeResponse::ok_payload(*small).json_text(), R"({"a":1})");
}

TEST(JsonBody, SmallPayloadIsReadOnArrivalAndWrittenFromItsValue) {
  Result<JsonBody> body = JsonBody::read(R"({ "b": 1, "a": [true, null] })");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(JsonBody().value(), nullptr);
}

// Refused on arrival, large or small, with the reader's own message.
TEST(JsonBody, PayloadThatIsNotJsonFailsOnArrivalWithTheReadersMessage) {
  const std::string large = large_text(300u << 10);
  const std::string cases[] = {
      large.substr(0, large.size() - 1),
      std::string(129, '[') + large + std::string(129, ']'),
      large + "x",
      "{\"a\":1e999}",
      "[1,]",
      "[123456789012345678901234567890," + large + "]",
  };
  for (const std::string& text : cases) {
    Result<JsonBody> body = JsonBody::read(text);
    Result<nlohmann::json> reader = read_json(text);
    ASSERT_FALSE(reader);
    ASSERT_FALSE(body) << text.substr(0, 40);
    EXPECT_EQ(body.error().message, reader.error().message);
  }
}

TEST(JsonBody, KeptPayloadIsReadOnceWhoeverAsksFirst) {
  Result<JsonBody> body = JsonBody::read(large_text(300u << 10));
  ASSERT_TRUE(body);
  std::vector<const nlohmann::json*> seen(4);
  std::vector<std::thread> readers;
  for (auto& slot : seen) readers.emplace_back([&] { slot = &body->value(); });
  for (auto& reader : readers) reader.join();
  for (const auto* value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_EQ(seen[0]->at("z"), 1);
}

}  // namespace
}  // namespace talmo
