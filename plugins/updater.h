#pragma once
// The `updater` service. This build only reads and validates its section and
// keeps it; nothing starts a check, and the commands say so.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin.h"
#include "plugins/updater_config.h"

namespace talmo {

// Options a builder could set; none is set in this program.
struct UpdaterOptions {
  std::optional<std::string> pubkey;  // overrides the section's key
  std::optional<std::string> target;  // overrides the {{target}} value
  std::function<bool(const std::string& current, const std::string& offered)> version_comparator;
  std::map<std::string, std::string> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::vector<std::string> installer_args;
  std::function<void()> on_before_exit;
};

// Placed in managed state at registration; never changes afterwards.
struct UpdateServiceState {
  UpdaterConfig config;
  UpdaterOptions options;
};

std::shared_ptr<Plugin> make_updater_plugin(UpdaterOptions options = {});

}  // namespace talmo
