/*
 * Looks up a service's settings by name without inserting missing names.
 */
#include "config/shell_config.h"

namespace talmo {

nlohmann::json ShellConfig::plugin_config(std::string_view name) const {
  const auto it = plugins.find(name);
  return it == plugins.end() ? nlohmann::json() : it->second;
}

}  // namespace talmo
