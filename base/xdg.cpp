/*
 * Resolves the user's directories from the environment, read again on each call, with home() as
 * the base of the fallbacks. user_dir also scans a settings file below config_home().
 */
#include "base/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace talmo::xdg {
namespace {

// XDG rules: a relative or empty setting is ignored.
std::string from_env(const char* name, const char* fallback_below_home) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return value;
  return home() + "/" + fallback_below_home;
}

}  // namespace

std::string home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string data_home() {
  return from_env("XDG_DATA_HOME", ".local/share");
}
std::string config_home() {
  return from_env("XDG_CONFIG_HOME", ".config");
}
std::string cache_home() {
  return from_env("XDG_CACHE_HOME", ".cache");
}
std::string state_home() {
  return from_env("XDG_STATE_HOME", ".local/state");
}
std::string runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  return value && value[0] == '/' ? value : "";
}

std::optional<std::string> user_dir(std::string_view key) {
  std::ifstream file(config_home() + "/user-dirs.dirs");
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  std::optional<std::string> found;
  for (std::string line; std::getline(file, line);) {
    // The length test rejects a line that is only the prefix, whose opening quote would otherwise
    // pass as the closing one.
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
      continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // Dropping the five characters of "$HOME" keeps the slash, so "$HOME/Music" becomes home()
      // plus "/Music". A later usable line for the same key replaces an earlier one.
      found = home() + value.substr(5);
    } else if (value.starts_with("/")) {
      found = value;
    }
  }
  if (!found && key == "DESKTOP") found = home() + "/Desktop";
  return found;
}

}  // namespace talmo::xdg
