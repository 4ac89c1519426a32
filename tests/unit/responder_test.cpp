#include <gtest/gtest.h>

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

TEST(Headers, LookupIgnoresCaseAndSetReplaces) {
  Headers h;
  h.append("Content-Type", "a");
  h.append("content-type", "b");
  EXPECT_EQ(h.get("CONTENT-TYPE"), "a");
  h.set("Content-TYPE", "c");
  ASSERT_EQ(h.fields().size(), 1u);
  EXPECT_EQ(h.get("content-type"), "c");
  EXPECT_FALSE(h.get("Origin"));
}

}  // namespace talmo
