#include "base/trace.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace talmo {
namespace {

using Clock = std::chrono::steady_clock;

// The process's start on the steady clock (CLOCK_MONOTONIC, as the kernel's
// start time in /proc/self/stat counts from boot on the same clock); the first
// call's time when that cannot be read.
Clock::time_point process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Field 22 (starttime, in clock ticks) counts from after the name's closing parenthesis.
  size_t pos = text.rfind(')');
  long ticks = sysconf(_SC_CLK_TCK);
  if (pos == std::string::npos || ticks <= 0) return Clock::now();
  const char* field = text.c_str() + pos + 2;  // field 3
  for (int i = 3; i < 22 && field; ++i) {
    field = std::strchr(field, ' ');
    if (field) ++field;
  }
  if (!field) return Clock::now();
  double seconds = std::strtod(field, nullptr) / double(ticks);
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

bool tracing() {
  static const bool on = [] {
    const char* value = std::getenv("TALMO_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

void trace(std::string_view milestone) {
  if (!tracing()) return;
  static const Clock::time_point start = process_start();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::fprintf(stderr, "talmo-trace %.1f %.*s\n", ms, int(milestone.size()), milestone.data());
}

}  // namespace talmo
