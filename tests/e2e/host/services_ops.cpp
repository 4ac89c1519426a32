// Test-host operations that read the services' state from inside the shell.
#include <stdexcept>

#include "plugins/deep_link.h"
#include "plugins/store.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

// Each operation enters itself in the host's table during static initialisation and later runs on
// the shell's loop, where an exception thrown here becomes an error answer.
const RegisterOp kDeepLinkCurrent("deep-link-current", [](AppShell& shell, const json&) -> json {
  auto state = shell.state().try_get<DeepLinkState>();
  if (!state) throw std::runtime_error("deep-link is not registered");
  auto current = state->current();
  // Null means the service is there but holds no link.
  return current ? json(*current) : json(nullptr);
});

const RegisterOp kOpenStores("open-stores", [](AppShell& shell, const json&) -> json {
  auto registry = shell.state().try_get<StoreRegistry>();
  if (!registry) throw std::runtime_error("store is not registered");
  // Held for the whole walk, so no other holder of this mutex can change the container during
  // iteration.
  std::lock_guard lock(registry->mutex);
  json files = json::array();
  for (const auto& [file, rid] : registry->open_stores) files.push_back(file.string());
  return files;
});

const RegisterOp kDataDir("data-dir",
                          [](AppShell& shell, const json&) -> json { return shell.data_dir(); });

}  // namespace
}  // namespace talmo::testhost
