#pragma once
// Faults: failures that reach the top. A fault writes the report (thread name,
// source location, message, a hint on backtraces) to standard error and then
// unwinds to the nearest boundary, which decides how the process ends.

#include <string_view>

#include "base/source_location.h"

namespace talmo {

// Thrown by fault() after the report was written; only boundaries catch it.
struct FaultUnwind {};

[[noreturn]] void fault(std::string_view message, SourceLocation where = SourceLocation::current());

// Writes a fault report without unwinding.
void report_fault(std::string_view message, SourceLocation where = SourceLocation::current());

// Reports that a fault reached an operating-system callback, and aborts.
[[noreturn]] void abort_at_os_callback();

// Boundary for callbacks that the operating system makes straight into the
// application: a fault cannot travel further, so it is reported once more and
// the process aborts. A template, as it stands on every engine callback's path.
template <typename Callback>
void run_os_callback(Callback&& callback) {
  try {
    callback();
  } catch (const FaultUnwind&) {
    abort_at_os_callback();
  }
}

// Names the calling thread for fault reports (and the platform's thread list).
void name_current_thread(const char* name);

}  // namespace talmo
