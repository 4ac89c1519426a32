/*
 * Counts lines against a period that opens with the first line after the last one ran out; the
 * sink runs under the mutex, so it must not call write.
 */
#include "bridge/rate_limited_log.h"

#include <string>

namespace talmo {

void RateLimitedLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  if (!started_ || now - period_start_ >= kPeriod) {
    started_ = true;
    period_start_ = now;
    written_ = 0;
  }
  if (written_ == kLinesPerPeriod) {
    ++suppressed_;
    return;
  }
  ++written_;
  // This notice is not counted in written_, so it takes no line from the period.
  if (suppressed_ > 0) {
    sink_("talmo: " + std::to_string(suppressed_) + " more such lines were not written");
    suppressed_ = 0;
  }
  sink_(line);
}

}  // namespace talmo
