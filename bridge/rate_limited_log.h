#pragma once
// Diagnostic lines that a page can provoke at will (a wrong invoke key, an
// oversized message) must not let it flood standard error: at most a burst of
// lines per period gets through, and the number held back is written with the
// next line that does.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>

namespace talmo {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kLinesPerPeriod = 10;
  static constexpr Clock::duration kPeriod = std::chrono::seconds(10);

  explicit RateLimitedLog(std::function<void(std::string_view)> sink,
                          std::function<Clock::time_point()> now = Clock::now)
      : sink_(std::move(sink)), now_(std::move(now)) {}

  // Any thread.
  void write(std::string_view line);

 private:
  std::function<void(std::string_view)> sink_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  Clock::time_point period_start_{};
  size_t written_ = 0;     // in the current period
  size_t suppressed_ = 0;  // since the last line written
  bool started_ = false;
};

}  // namespace talmo
