#pragma once
// Waiting for an effect: tests check for what they wait on, never sleep a set time.

#include <chrono>
#include <functional>
#include <thread>

namespace talmo::e2e {

// Checks `done` until it holds or `timeout` passes; returns its last answer.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace talmo::e2e
