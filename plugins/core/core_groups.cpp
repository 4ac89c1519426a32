/*
 * Maps the names of the core groups to the functions that build them, through one constant table
 * that fixes their order. A lookup scans that table and builds a new group on each call; listing a
 * group's commands builds one as well and reads its keys.
 */
#include "plugins/core/core_groups.h"

namespace talmo::core {
namespace {

struct Entry {
  std::string_view name;
  CoreGroup (*make)();
};

constexpr Entry kGroups[] = {
    {"path", path_group},       {"event", event_group}, {"window", window_group},
    {"webview", webview_group}, {"app", app_group},     {"resources", resources_group},
    {"image", image_group},     {"menu", menu_group},
};

}  // namespace

const std::vector<std::string_view>& core_group_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : kGroups) out.push_back(entry.name);
    return out;
  }();
  return names;
}

std::optional<CoreGroup> make_core_group(std::string_view name) {
  for (const auto& entry : kGroups)
    if (entry.name == name) return entry.make();
  return std::nullopt;
}

std::vector<std::string> command_names(std::string_view group) {
  std::vector<std::string> names;
  // The group is dropped after its keys are copied, and they come out in the map's sorted order.
  if (auto made = make_core_group(group))
    for (const auto& [name, command] : made->commands) names.push_back(name);
  return names;
}

}  // namespace talmo::core
