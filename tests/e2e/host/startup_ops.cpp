// Test-host hooks for start-up failures: a builder plugin that can be told to
// fail its initialisation, and an operation that faults inside queued work.

#include <cstdlib>

#include "base/fault.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

// TALMO_TEST_PLUGIN_FAIL=<reason> makes this builder plugin refuse to initialise.
class StartupProbe final : public Plugin {
 public:
  std::string_view name() const override { return "startup-probe"; }
  Result<void> initialize(CommandContext&, const nlohmann::json&) override {
    const char* reason = std::getenv("TALMO_TEST_PLUGIN_FAIL");
    if (reason && *reason) return fail(reason);
    return {};
  }
};

const RegisterPlugin startup_probe([] { return std::make_shared<StartupProbe>(); });

// Answers first, then faults in a task that the loop dispatches later.
const RegisterOp fault_later("fault-later", [](AppShell& shell, const json& command) -> json {
  std::string message = command.value("message", "queued work faulted");
  shell.platform().post([message] { fault(message); });
  return nullptr;
});

}  // namespace
}  // namespace talmo::testhost
