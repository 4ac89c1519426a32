/*
 * Checks how a request gets its answer: a Responder passes on one answer at most, even when copies
 * race, and what cannot be written or throws becomes an error answer. Header lookup is covered as
 * well.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/request.h"

namespace talmo {

TEST(Responder, AnswersAtMostOnceAcrossThreads) {
  std::atomic<int> answers = 0;
  Responder responder([&](BridgeResponse) { ++answers; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([responder] { responder.respond(BridgeResponse::ok(nullptr)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers, 1);
}

TEST(Responder, AnswersThatCannotBeWrittenAndThrowingWorkBecomeErrors) {
  // Error answers carry their message as a JSON string, so it is parsed back to plain text.
  auto error_text = [](const BridgeResponse& r) {
    EXPECT_EQ(r.kind, BridgeResponse::Kind::Error);
    return nlohmann::json::parse(r.json).get<std::string>();
  };
  EXPECT_EQ(error_text(BridgeResponse::ok(nlohmann::json("a\xff"))),
            "the answer cannot be written as JSON: invalid UTF-8 byte at index 1: 0xFF");
  // Unlike a value, an error text is repaired: the bad byte becomes U+FFFD.
  EXPECT_EQ(error_text(BridgeResponse::error_text("bad \xff")), "bad \uFFFD");

  std::vector<std::string> rejections;
  Responder responder([&](BridgeResponse r) { rejections.push_back(error_text(r)); });
  reject_on_throw("a", responder, [] { throw std::runtime_error("boom"); });
  Responder other([&](BridgeResponse r) { rejections.push_back(error_text(r)); });
  // An int is no std::exception and has no message to add.
  reject_on_throw("b", other, [] { throw 42; });
  EXPECT_EQ(rejections, (std::vector<std::string>{"command a failed: boom", "command b failed"}));
}

TEST(Headers, LookupIgnoresCaseAndSetReplaces) {
  Headers h;
  h.append("Content-Type", "a");
  h.append("content-type", "b");
  // Both appended fields are kept and get returns the first; set then leaves just one.
  EXPECT_EQ(h.get("CONTENT-TYPE"), "a");
  h.set("Content-TYPE", "c");
  ASSERT_EQ(h.fields().size(), 1u);
  EXPECT_EQ(h.get("content-type"), "c");
  EXPECT_FALSE(h.get("Origin"));
}

}  // namespace talmo
