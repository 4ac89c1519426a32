#pragma once
// The process entry: build the application and run its loop.

#include <functional>

#include "app/app_shell.h"

namespace talmo {

using ContextBuilder = std::function<Result<Context>()>;

// Builds AppShell from a context builder and options and runs it. Faults end
// here with status 101.
int run_shell(int argc, char** argv, const ContextBuilder& builder, ShellOptions options);

}  // namespace talmo
