/*
 * Holds replies for one web view past its limit and checks that just the oldest is answered, as a
 * network failure, while another view's replies stay untouched.
 */
#include "bridge/unanswered_requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace talmo {
namespace {

TEST(UnansweredRequests, PastTheLimitTheOldestEndsAsAFailedLoad) {
  UnansweredRequests held;
  const size_t limit = UnansweredRequests::kMaxPerWebview;
  // Slots 0 to limit - 1 fill "main", slot limit overflows it, and slot limit + 1 belongs to
  // "other".
  std::vector<std::optional<platform::SchemeResponse>> replies(limit + 2);
  auto reply_for = [&](size_t i) {
    return [&replies, i](platform::SchemeResponse r) { replies[i] = std::move(r); };
  };

  for (size_t i = 0; i < limit; ++i) held.keep("main", reply_for(i));
  EXPECT_EQ(held.count("main"), limit);
  for (const auto& r : replies) EXPECT_FALSE(r);  // unanswered, as promised

  // Each web view has its own bound.
  held.keep("other", reply_for(limit + 1));
  EXPECT_FALSE(replies[0]);

  held.keep("main", reply_for(limit));
  EXPECT_EQ(held.count("main"), limit);
  ASSERT_TRUE(replies[0]);
  EXPECT_TRUE(replies[0]->network_failure);
  for (size_t i = 1; i < replies.size(); ++i) EXPECT_FALSE(replies[i]) << i;
}

}  // namespace
}  // namespace talmo
