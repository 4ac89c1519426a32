#include "app/run.h"

#include "app/context_thread.h"
#include "app/invoke_key.h"
#include "base/fault.h"
#include "base/standard_streams.h"
#include "base/trace.h"

namespace talmo {

int run_shell(int argc, char** argv, const ContextBuilder& builder, ShellOptions options) {
  // Done before main already; calling it here also links it into every executable.
  open_closed_standard_streams();
  trace("main");
  try {
    auto invoke_key = make_invoke_key();
    if (!invoke_key) fault(invoke_key.error().message);
    auto context = build_context_on_thread(builder);
    if (!context) return 101;
    trace("context built");
    // AppShell lives until the process ends: worker tasks may still refer to it
    // while the process winds down, so it is never destroyed.
    static AppShell* shell = nullptr;
    shell = new AppShell(std::move(*context), std::move(*invoke_key), std::move(options));
    if (auto built = shell->build(); !built)
      fault("error while running the Talmo shell application: Error(\"" + built.error().message +
            "\")");
    trace("shell built");
    return shell->run(argc, argv);
  } catch (const FaultUnwind&) {
    return 101;
  }
}

}  // namespace talmo
