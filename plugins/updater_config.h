#pragma once
// The update service's configuration section, `plugins.updater`.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url.h"

namespace talmo {

enum class WindowsInstallMode { kBasicUi, kQuiet, kPassive };

// Installer settings for Windows; carried, not used on this platform.
struct UpdaterWindowsConfig {
  WindowsInstallMode install_mode = WindowsInstallMode::kPassive;
  std::vector<std::string> installer_args;
};

struct UpdaterConfig {
  std::vector<Url> endpoints;  // may hold {{...}} template variables (percent-encoded)
  std::string pubkey;          // base64 text of a minisign public-key file
  std::optional<UpdaterWindowsConfig> windows;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

// Keys are accepted in camelCase and in kebab-case; unknown keys are ignored.
// `pubkey` is required (so JSON null fails). Unless the insecure-transport
// flag is set, every endpoint must use https. The error is the bare parse
// message; the plugin registry adds the context.
Result<UpdaterConfig> parse_updater_config(const nlohmann::json& section);

}  // namespace talmo
