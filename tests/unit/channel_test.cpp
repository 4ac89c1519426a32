/*
 * Sends messages through a channel and checks the scripts that reach a fake page. Small messages
 * travel inside the script; larger ones wait in the queue while the script carries a data id,
 * which fetched_id() extracts and fetch() hands back through the command handler as the page
 * would. A queued body is given out once, and only to the web view, document and origin it was
 * sent to. The remaining tests cover the queue, the parsing of channel values and the origin text
 * on their own.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "bridge/channel_commands.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

constexpr char kOrigin[] = "https://service.example";

class ChannelTest : public ::testing::Test {
 protected:
  // The channel is bound to the document "main" shows at this moment, so a later navigate() makes
  // it stale.
  BridgeChannel open(uint32_t callback_id = 7) {
    return BridgeChannel(host, queue, {"main", host.document("main"), kOrigin}, callback_id);
  }

  // The data id a fetch call asks for: [4, dataId, callbackId, index].
  static uint32_t fetched_id(const std::string& call) {
    std::smatch m;
    // ASSERT cannot be used in a function that returns a value, so a mismatch is recorded and 0
    // returned.
    EXPECT_TRUE(std::regex_match(call, m, std::regex("\\[4,(\\d+),\\d+,\\d+\\]"))) << call;
    return m.empty() ? 0 : static_cast<uint32_t>(std::stoul(m[1]));
  }

  // Sends the channel group's fetch as `label` from `origin` and returns the answer.
  BridgeResponse fetch(std::optional<std::string> header, std::string label = "main",
                       std::string origin = kOrigin) {
    BridgeRequest request;
    request.command = "fetch";
    // Read before the next line moves `label` away.
    request.document = host.document(label);
    request.webview_label = std::move(label);
    request.url = Url::parse(origin).value();
    request.body = nlohmann::json(nullptr);
    if (header) request.headers.set("Shell-Channel-Id", *header);
    // Stays in place if the handler never responds, so a missing answer fails the comparison. The
    // answer is read right after the call, so the handler has to respond before it returns.
    BridgeResponse answer = BridgeResponse::error_text("unanswered");
    EXPECT_TRUE(
        handle_channel_command(queue, request, Responder([&](BridgeResponse r) { answer = r; })));
    return answer;
  }
  BridgeResponse fetch(uint32_t id, std::string label = "main", std::string origin = kOrigin) {
    return fetch(std::to_string(id), std::move(label), std::move(origin));
  }

  testing::FakePageHost host{{"main", "other"}};
  ChannelDataQueue queue;
};

// Unknown, already taken and foreign ids share this one answer, so a caller cannot tell whether an
// id exists.
const BridgeResponse kDataNotFound = BridgeResponse::error_text("data not found");

// The kind counts too: JSON and bytes with equal contents are not the same answer.
bool same(const BridgeResponse& a, const BridgeResponse& b) {
  return a.kind == b.kind && a.json_text() == b.json_text() && a.answer_bytes() == b.answer_bytes();
}

TEST_F(ChannelTest, JsonGoesInlineBelow8192BytesAndThroughOneFetchFromThere) {
  auto channel = open();
  // A JSON string of n characters serialises to n + 2 bytes.
  ASSERT_TRUE(channel.send(nlohmann::json(std::string(8189, 'a'))));
  // 8189 + 2 quotes is 8191 bytes and stays inline; 8190 + 2 is exactly 8192 and is queued.
  ASSERT_TRUE(channel.send(nlohmann::json(std::string(8190, 'b'))));
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "[0,7,{\"message\":\"" + std::string(8189, 'a') + "\",\"index\":0}]");
  // Inline and queued messages share one index sequence, so this one carries 1.
  EXPECT_EQ(scripts[1], "[4," + std::to_string(fetched_id(scripts[1])) + ",7,1]");

  uint32_t id = fetched_id(scripts[1]);
  auto answer = fetch(id);
  EXPECT_TRUE(same(answer, BridgeResponse::ok_json("\"" + std::string(8190, 'b') + "\"")));
  EXPECT_TRUE(same(fetch(id), kDataNotFound));
}

TEST_F(ChannelTest, BytesGoInlineBelow1024AndArriveAsBytesFromThere) {
  auto channel = open();
  ASSERT_TRUE(channel.send(Bytes(1023, 9)));
  ASSERT_TRUE(channel.send(Bytes(1024, 200)));
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 2u);
  // The limit applies to the bytes sent and not to their text: 1023 nines with commas take 2045
  // characters and still go inline.
  std::string numbers = "9";
  for (int i = 1; i < 1023; ++i) numbers += ",9";
  EXPECT_EQ(scripts[0], "[2,7,[" + numbers + "],0]");
  EXPECT_TRUE(same(fetch(fetched_id(scripts[1])), BridgeResponse::ok_bytes(Bytes(1024, 200))));
}

TEST_F(ChannelTest, EndNoticeCarriesTheMessageCountOnceTheLastHolderLetsGo) {
  {
    auto channel = open(3);
    // Copies share one index counter and one end notice. Dropping `copy` below must therefore send
    // nothing, which the count of 3 confirms.
    auto copy = channel;
    ASSERT_TRUE(channel.send(nlohmann::json(1)));
    ASSERT_TRUE(copy.send(nlohmann::json(2)));
    { auto dropped = std::move(copy); }
    ASSERT_TRUE(channel.send(nlohmann::json(3)));
    EXPECT_EQ(host.scripts_for("main").size(), 3u);
  }
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 4u);
  // The index is the one the next message would have had, which equals the number sent.
  EXPECT_EQ(scripts[3], R"([0,3,{"end":true,"index":3}])");
}

TEST_F(ChannelTest, MessagesAndTheEndNoticeForAGoneDocumentAreDropped) {
  {
    auto channel = open();
    ASSERT_TRUE(channel.send(nlohmann::json(1)));
    host.navigate("main");
    // The web view still exists, so sending reports success even though the document it was meant
    // for is gone. The second message is long enough to take the queued path.
    EXPECT_TRUE(channel.send(nlohmann::json(2)));
    EXPECT_TRUE(channel.send(nlohmann::json(std::string(9000, 'x'))));
  }
  // Read after the scope closes, so that an end notice sent by the destructor would show up here.
  EXPECT_EQ(host.scripts_for("main"), std::vector<std::string>{R"([0,7,{"message":1,"index":0}])"});
}

TEST_F(ChannelTest, SendFailsWhenTheWebViewIsGone) {
  auto channel = open();
  host.close("main");
  EXPECT_FALSE(channel.send(nlohmann::json(1)));
}

TEST_F(ChannelTest, FetchHeaderMustBeANumber) {
  const auto missing = BridgeResponse::error_text("missing channel id header");
  EXPECT_TRUE(same(fetch(std::nullopt), missing));
  EXPECT_TRUE(same(fetch(std::string("abc")), missing));
  EXPECT_TRUE(same(fetch(std::string("-1")), missing));
  // The header is written by the shell's own script: digits only, no sign.
  EXPECT_TRUE(same(fetch(std::string("+1")), missing));
  // Fits in 32 bits, so the header is accepted and the lookup is what fails.
  EXPECT_TRUE(same(fetch(4000000000u), kDataNotFound));
}

TEST(ChannelValue, TakesOnePlusBeforeTheDigitsAndNothingElse) {
  struct Case {
    const char* value;
    std::optional<uint32_t> id;
  };
  // 4294967296 is 2^32, one past the largest id. The prefix must match in case too.
  const Case cases[] = {
      {"__CHANNEL__:7", 7u},
      {"__CHANNEL__:+7", 7u},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:+", std::nullopt},
      {"__CHANNEL__:++7", std::nullopt},
      {"__CHANNEL__:-7", std::nullopt},
      {"__CHANNEL__:7x", std::nullopt},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__channel__:7", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_channel_value(c.value), c.id) << c.value;
}

TEST(ChannelDataQueue, HandsABodyOnlyToItsOwnerAndOnlyOnce) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", DocumentToken(4), kOrigin};
  uint32_t id = queue.push(BridgeResponse::ok_json("1"), owner);
  // Each stranger differs from the owner in a single field, so each field is shown to matter by
  // itself.
  const ChannelDataOwner strangers[] = {
      {"other", DocumentToken(4), kOrigin},
      {"main", DocumentToken(5), kOrigin},
      {"main", DocumentToken(4), "https://evil.example"},
  };
  // A foreign fetch looks like an unknown id and leaves the entry for its owner.
  for (const auto& stranger : strangers) EXPECT_FALSE(queue.take(id, stranger));
  auto body = queue.take(id, owner);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->json, "1");
  EXPECT_FALSE(queue.take(id, owner));
}

TEST_F(ChannelTest, FetchIsJudgedByTheRequestingWebViewDocumentAndOrigin) {
  auto channel = open();
  ASSERT_TRUE(channel.send(nlohmann::json(std::string(9000, 'x'))));
  uint32_t id = fetched_id(host.scripts_for("main").back());
  EXPECT_TRUE(same(fetch(id, "other"), kDataNotFound));
  // A different port makes a different origin, even on the same host. The refusals come first, so
  // the fetch after them also proves that the body survived.
  EXPECT_TRUE(same(fetch(id, "main", "https://service.example:8443"), kDataNotFound));
  EXPECT_EQ(fetch(id).kind, BridgeResponse::Kind::OkJson);

  // A body sent to one document is not handed to the next one.
  ASSERT_TRUE(channel.send(nlohmann::json(std::string(9000, 'y'))));
  uint32_t stale = fetched_id(host.scripts_for("main").back());
  host.navigate("main");
  // fetch() looks up the current document, so after the navigation it asks on behalf of the new
  // one.
  EXPECT_TRUE(same(fetch(stale), kDataNotFound));
}

TEST(ChannelOrigin, OpaqueOriginsStayApart) {
  auto origin = [](const char* url) { return channel_origin(Url::parse(url).value()); };
  EXPECT_EQ(origin("https://service.example/app?x=1"), "https://service.example");
  EXPECT_EQ(origin("talmo://localhost/index.html"), "talmo://localhost");
  EXPECT_NE(origin("talmo://localhost/"), origin("other://localhost/"));
}

TEST_F(ChannelTest, DroppingAWebViewForgetsItsBodies) {
  auto channel = open();
  // 2000 bytes is above the inline limit, so there is a queued body to forget. The owner itself
  // fetches below, so the refusal can only come from the drop.
  ASSERT_TRUE(channel.send(Bytes(2000)));
  uint32_t id = fetched_id(host.scripts_for("main").back());
  queue.drop_webview("other");
  queue.drop_webview("main");
  EXPECT_TRUE(same(fetch(id), kDataNotFound));
}

TEST_F(ChannelTest, ConcurrentSendsGetDistinctIndexes) {
  constexpr int kThreads = 4, kPerThread = 50;
  {
    auto channel = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread holds its own copy of the channel. The enclosing scope then releases the last
      // holder, so the end notice is out before the scripts are read.
      threads.emplace_back([channel] {
        for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(channel.send(nlohmann::json(i)));
      });
    }
    for (auto& t : threads) t.join();
  }
  std::set<int> indexes;
  std::regex index(",\"index\":(\\d+)\\}\\]$");
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), kThreads * kPerThread + 1u);
  // Stops before the last script, since the end notice would match the pattern as well.
  for (size_t i = 0; i + 1 < scripts.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(scripts[i], m, index)) << scripts[i];
    indexes.insert(std::stoi(m[1]));
  }
  EXPECT_EQ(indexes.size(), size_t{kThreads * kPerThread});
  // 200 distinct indexes with a maximum of 199 leave no room for a gap.
  EXPECT_EQ(*indexes.rbegin(), kThreads * kPerThread - 1);
  EXPECT_EQ(scripts.back(), R"([0,7,{"end":true,"index":200}])");
}

}  // namespace
}  // namespace talmo
