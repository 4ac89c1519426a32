/*
 * Wraps the core command groups and the channel group as plugins, ready for registration in the
 * order returned.
 */
#include "app/core_plugins.h"

#include "bridge/channel.h"
#include "bridge/channel_commands.h"
#include "bridge/request.h"
#include "plugins/command_group.h"
#include "plugins/core/core_groups.h"

namespace talmo {

std::vector<std::shared_ptr<Plugin>> make_core_plugins() {
  std::vector<std::shared_ptr<Plugin>> plugins;
  for (std::string_view name : core::core_group_names()) {
    // Dereferenced unchecked, so every name in core_group_names() must be one make_core_group()
    // can build.
    core::CoreGroup group = *core::make_core_group(name);
    plugins.push_back(std::make_shared<CommandGroup>(
        std::string(name), core::serve(std::move(group.commands)), std::move(group.on_event)));
  }
  return plugins;
}

std::shared_ptr<Plugin> make_channel_plugin() {
  return std::make_shared<CommandGroup>(
      "__SHELL_CHANNEL__",
      [](CommandContext& ctx, BridgeRequest& request, const Responder& responder) {
        // The queue is looked up per request, so the plugin can be made before the queue is
        // managed.
        return handle_channel_command(ctx.state().get<ChannelDataQueue>(), request, responder);
      });
}

}  // namespace talmo
