#include "base/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace talmo {

Result<void> fill_random(std::span<uint8_t> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    // Large requests may return fewer bytes, and a signal may interrupt the call.
    ssize_t n = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      return fail("getrandom failed: " + std::string(std::strerror(code)) + " (errno " +
                  std::to_string(code) + ")");
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace talmo
