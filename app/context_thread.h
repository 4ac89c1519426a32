#pragma once
// Builds the context on its own thread with a real 8 MiB stack: the builder is
// large straight-line code whose temporaries need a deep stack.

#include <optional>

#include "app/run.h"

namespace talmo {

inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

// The built context, or nothing when the builder faulted on its thread (the
// thread's report and the main thread's line are written by then).
std::optional<Context> build_context_on_thread(const ContextBuilder& builder);

}  // namespace talmo
