#pragma once
// The application's ordered, name-unique list of plugins.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/plugin.h"

namespace talmo {

class PluginRegistry {
 public:
  // Initialises `plugin` under the registry lock; on success it replaces any
  // plugin of the same name and goes to the end of the list.
  Result<void> add(CommandContext& commands, std::shared_ptr<Plugin> plugin,
                   const nlohmann::json& config);
  // A copy of the list, so hooks run without the lock held.
  std::vector<std::shared_ptr<Plugin>> snapshot() const;
  std::shared_ptr<Plugin> find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
};

}  // namespace talmo
