/*
 * Guards the plugin list with one mutex and hands out copies or shared pointers, so a plugin stays
 * alive for its user after being replaced.
 */
#include "app/plugin_registry.h"

#include <algorithm>

namespace talmo {

Result<void> PluginRegistry::add(CommandContext& commands, std::shared_ptr<Plugin> plugin,
                                 const nlohmann::json& config) {
  std::lock_guard lock(mutex_);
  std::string name(plugin->name());
  // Runs with the non-recursive mutex held, so initialize must not call back into this registry.
  // On failure the list, including an older plugin of this name, is unchanged.
  if (auto initialized = plugin->initialize(commands, config); !initialized)
    return fail("failed to initialize plugin `" + name + "`: " + initialized.error().message);
  // Adding a new b to [a, b, c] gives [a, c, b].
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
  return {};
}

std::vector<std::shared_ptr<Plugin>> PluginRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return plugins_;
}

std::shared_ptr<Plugin> PluginRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : plugins_)
    if (p->name() == name) return p;
  return nullptr;
}

std::vector<std::string> PluginRegistry::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : plugins_) out.emplace_back(p->name());
  return out;
}

}  // namespace talmo
