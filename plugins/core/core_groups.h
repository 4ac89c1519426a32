#pragma once
// The core command groups: each is a table of commands and, where the group
// reacts to the loop, an event hook. Building a group has no side effects, so
// the tables can be read without running anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/command_group.h"
#include "plugins/core/command_table.h"

namespace talmo::core {

struct CoreGroup {
  CommandTable commands;
  EventHook on_event;
};

CoreGroup path_group();
CoreGroup event_group();
CoreGroup window_group();
CoreGroup webview_group();
CoreGroup app_group();
CoreGroup resources_group();
CoreGroup image_group();
CoreGroup menu_group();

// The names of the core groups, in registration order.
const std::vector<std::string_view>& core_group_names();
// The group of that name; nullopt for a name that is not a core group.
std::optional<CoreGroup> make_core_group(std::string_view name);
// The commands a core group answers (empty for other names).
std::vector<std::string> command_names(std::string_view group);

}  // namespace talmo::core
