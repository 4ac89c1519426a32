/*
 * Keeps one thread id as the main thread's and compares callers with it. Until one is stored, the
 * process id stands in, as on Linux it equals the first thread's id.
 */
#include "base/main_thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/fault.h"

namespace talmo {
namespace {

std::atomic<pid_t> main_thread{0};  // 0: not marked yet

pid_t current_thread() {
  // Cached per thread, so repeated checks make no further system call.
  thread_local const pid_t id = gettid();
  return id;
}

}  // namespace

void mark_main_thread() {
  main_thread.store(current_thread(), std::memory_order_release);
}

bool on_main_thread() {
  pid_t marked = main_thread.load(std::memory_order_acquire);
  return current_thread() == (marked ? marked : getpid());
}

void main_thread_violation(SourceLocation where) {
  report_fault("main-thread-only code called from another thread", where);
  std::abort();
}

}  // namespace talmo
