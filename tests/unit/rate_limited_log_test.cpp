/*
 * Drives the log with a clock the test moves by hand, so periods pass without waiting. Lines
 * within a period's allowance go straight to the sink; the rest are counted, and the count is
 * written when a later period opens.
 */
#include "bridge/rate_limited_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmo {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLog, LetsABurstThroughPerPeriodAndCountsTheRest) {
  std::vector<std::string> lines;
  RateLimitedLog::Clock::time_point now{};
  RateLimitedLog log([&](std::string_view line) { lines.emplace_back(line); }, [&] { return now; });

  for (int i = 0; i < 1000; ++i) log.write("wrong key");
  EXPECT_EQ(lines.size(), RateLimitedLog::kLinesPerPeriod);

  // One millisecond short of the period's end, so this line is held back too and adds one to the
  // count expected below.
  now += RateLimitedLog::kPeriod - 1ms;
  log.write("wrong key");
  EXPECT_EQ(lines.size(), RateLimitedLog::kLinesPerPeriod);

  // The next period opens with the count of what was held back.
  now += 1ms;
  log.write("wrong key");
  // Two lines more: the count, then the new line itself.
  ASSERT_EQ(lines.size(), RateLimitedLog::kLinesPerPeriod + 2);
  EXPECT_EQ(lines[RateLimitedLog::kLinesPerPeriod],
            "talmo: " + std::to_string(1000 - RateLimitedLog::kLinesPerPeriod + 1) +
                " more such lines were not written");
  EXPECT_EQ(lines.back(), "wrong key");

  // Nothing held back: no count.
  now += RateLimitedLog::kPeriod;
  log.write("again");
  EXPECT_EQ(lines.back(), "again");
  EXPECT_EQ(lines.size(), RateLimitedLog::kLinesPerPeriod + 3);
}

}  // namespace
}  // namespace talmo
