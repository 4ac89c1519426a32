#pragma once
// What a process of the tests' own has in memory, from /proc.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace talmo::e2e {

inline constexpr int64_t kMiB = 1024;  // in KiB

struct Memory {
  int64_t rss_kib = 0;  // resident now
  int64_t hwm_kib = 0;  // the resident peak so far
};

inline Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kib = std::stoll(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.hwm_kib = std::stoll(line.substr(6));
  }
  return m;
}

}  // namespace talmo::e2e
