/*
 * Builds the report as one string and hands it to standard error in a single write, followed by
 * the stack when the environment asks for it. fault() and abort_at_os_callback() share that report
 * and differ only in the ending: one throws, the other aborts.
 */
#include "base/fault.h"

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talmo {
namespace {

constexpr const char* kBacktraceSetting = "TALMO_BACKTRACE";

std::string thread_name() {
  // Linux gives a process's first thread the process id as its thread id.
  if (syscall(SYS_gettid) == getpid()) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    return "<unnamed>";
  return name;
}

bool backtrace_enabled() {
  const char* value = std::getenv(kBacktraceSetting);
  // Unset, empty and exactly "0" mean off; other values turn it on.
  return value && *value && std::string_view(value) != "0";
}

}  // namespace

void report_fault(std::string_view message, SourceLocation where) {
  std::string report = "thread '" + thread_name() + "' faulted at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                       std::string(message) + "\n";
  if (!backtrace_enabled())
    report += "note: set " + std::string(kBacktraceSetting) + "=1 to print a backtrace\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  if (backtrace_enabled()) {
    void* frames[64];
    int count = backtrace(frames, 64);
    std::fputs("backtrace:\n", stderr);
    // backtrace_symbols_fd() writes to the descriptor past stdio's buffer, so the heading must be
    // flushed first to come out above the frames.
    std::fflush(stderr);
    backtrace_symbols_fd(frames, count, fileno(stderr));
  }
  std::fflush(stderr);
}

void fault(std::string_view message, SourceLocation where) {
  report_fault(message, where);
  throw FaultUnwind{};
}

void abort_at_os_callback() {
  report_fault("a fault cannot unwind out of an operating-system callback; aborting");
  std::abort();
}

void name_current_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace talmo
