#include "bridge/page_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace talmo {
namespace {

TEST(PageCalls, AnswersPickTheirCallbackAndCarryTheValueAsJson) {
  struct Case {
    BridgeResponse response;
    std::string call;
  };
  // Success goes to the first id, 5, and failure to the second, 4294967295. Bytes become an array
  // of numbers, and no bytes an empty array rather than null.
  const Case cases[] = {
      {BridgeResponse::ok_json(R"({"a":"'\\"})"), R"([0,5,{"a":"'\\"}])"},
      {BridgeResponse::ok_bytes({0, 7, 255}), "[0,5,[0,7,255]]"},
      {BridgeResponse::ok_bytes({}), "[0,5,[]]"},
      {BridgeResponse::error_text("no"), R"([0,4294967295,"no"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(response_call(c.response, 5, 4294967295u), c.call);
}

// Every call, whatever it carries, is one JSON text, which the page reads with
// JSON.parse only, and no call holds the separator of a batch.
TEST(PageCalls, CallsAndTheirBatchAreJson) {
  const std::string big(20000, 'x');
  const std::vector<std::string> calls = {
      callback_call(1, nlohmann::json(big).dump()),
      channel_message_call(2, R"({"k":[1,2]})", 3),
      channel_bytes_call(2, {1, 2, 3}, 4),
      channel_end_call(2, 5),
      event_call("shell://é-1", "null", {}),
      event_call("e", R"({"n":1})", {4, 5}),
      console_error_call("a \"b\"\n</script>\xff\x1e"),
      channel_fetch_call(4294967295u, 7, 18446744073709551615u),
  };
  // The page splits the batch at each separator and reads the parts on their own.
  const std::string text = call_batch(calls);
  std::vector<nlohmann::json> batch;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(kCallSeparator, start), text.size());
    batch.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(batch.size(), calls.size());
  EXPECT_EQ(batch[0], nlohmann::json::parse(R"([0,1,")" + big + "\"]"));
  EXPECT_EQ(batch[1], nlohmann::json::parse(R"([0,2,{"message":{"k":[1,2]},"index":3}])"));
  EXPECT_EQ(batch[2], nlohmann::json::parse("[2,2,[1,2,3],4]"));
  EXPECT_EQ(batch[3], nlohmann::json::parse(R"([0,2,{"end":true,"index":5}])"));
  EXPECT_EQ(batch[4], nlohmann::json::parse(R"([1,{"event":"shell://é-1","payload":null},[]])"));
  EXPECT_EQ(batch[5], nlohmann::json::parse(R"([1,{"event":"e","payload":{"n":1}},[4,5]])"));
  // Text that is not UTF-8 is replaced, never thrown on.
  EXPECT_EQ(batch[6], nlohmann::json::parse("[3,\"a \\\"b\\\"\\n</script>\xef\xbf\xbd\\u001e\"]"));
  EXPECT_EQ(batch[7], nlohmann::json::parse("[4,4294967295,7,18446744073709551615]"));
  EXPECT_EQ(call_batch({}), "");
}

}  // namespace
}  // namespace talmo
