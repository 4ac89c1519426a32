#pragma once
// The `updater` service. This build only reads and validates its section and
// keeps it; nothing starts a check, and the commands say so.

#include <memory>

#include "plugins/plugin.h"
#include "plugins/updater_config.h"

namespace talmo {

// Placed in managed state at registration; never changes afterwards.
struct UpdateServiceState {
  UpdaterConfig config;
};

std::shared_ptr<Plugin> make_updater_plugin();

}  // namespace talmo
