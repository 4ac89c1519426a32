#pragma once
// The main thread, and the check that a main-thread-only entry point is not
// reached from any other. The loop's owner marks its thread once at start;
// until then the process's first thread counts as the main one.
//
// TALMO_ASSERT_MAIN_THREAD() is a debug-build check: a call from another
// thread is reported as a fault (thread, source location) and the process
// aborts, as a wrong thread is a fault of the code, not of its input. Release
// builds compile it out.

#include "base/source_location.h"

namespace talmo {

void mark_main_thread();
bool on_main_thread();

// Reports the entry point at `where` as reached off the main thread, and aborts.
[[noreturn]] void main_thread_violation(SourceLocation where);

}  // namespace talmo

#ifdef NDEBUG
#define TALMO_ASSERT_MAIN_THREAD() ((void)0)
#else
#define TALMO_ASSERT_MAIN_THREAD()     \
  (::talmo::on_main_thread() ? (void)0 \
                             : ::talmo::main_thread_violation(::talmo::SourceLocation::current()))
#endif
