#pragma once
// ShellConfig: the application's whole compiled-in configuration record.
// Built once by the context builder and read-only afterwards.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/headers.h"
#include "base/semver.h"
#include "base/url.h"
#include "config/window_entry.h"

namespace talmo {

struct Identity {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;  // reverse-domain; also names the per-user data directories
};

// How pages reach the bridge: directly, or through an isolating frame.
enum class SecurityPattern { kBrownfield, kIsolation };

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> scope;  // allowed paths
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocol asset_protocol;
  SecurityPattern pattern = SecurityPattern::kBrownfield;
  std::vector<std::string> capabilities;  // the real ones live in the CapabilitySet
  std::optional<Headers> headers;         // extra response headers for served assets
};

// Development-time source of the pages; kept, but without effect at run time.
struct BuildSettings {
  Url dev_url;
  std::string frontend_dist;  // relative directory path
};

struct MacOsPackaging {
  std::string minimum_system_version = "10.13";
};

struct PackagingSettings {
  std::vector<std::string> icons;
  std::optional<std::string> copyright;
  std::optional<std::string> publisher;
  MacOsPackaging macos;
};

struct ShellConfig {
  Identity identity;
  std::vector<WindowEntry> windows;
  SecuritySettings security;
  bool tray_icon = false;             // no status-bar item
  bool global_bridge_object = false;  // pages use the bridge interface, no ready-made global
  std::vector<std::string> global_scripts;
  BuildSettings build;
  PackagingSettings packaging;
  // Service settings by service name.
  std::map<std::string, nlohmann::json, std::less<>> plugins;

  // A copy of the service's settings, or JSON null when it has none.
  nlohmann::json plugin_config(std::string_view name) const;
};

struct PackageInfo {
  std::string name;
  Semver version;
  std::string authors;
  std::string description;
  std::string unit_name;  // build-unit name
};

}  // namespace talmo
