// Test-host hooks for start-up failures and odd start environments: a builder
// plugin that can be told to fail its initialisation, an operation that faults
// inside queued work, and a look at the standard streams.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

// Where descriptors 0-2 lead ("closed" for none).
const RegisterOp standard_streams("standard-streams", [](AppShell&, const json&) -> json {
  json targets = json::array();
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    targets.push_back(error ? "closed" : target.string());
  }
  return targets;
});

// Writes a line to standard error, as any diagnostic would.
const RegisterOp write_stderr("write-stderr", [](AppShell&, const json& command) -> json {
  std::string line = command.value("text", "") + "\n";
  return write(STDERR_FILENO, line.data(), line.size()) == ssize_t(line.size());
});

}  // namespace
}  // namespace talmo::testhost
