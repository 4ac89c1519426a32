#include "app/core_plugins.h"

#include "app/app_shell.h"
#include "app/command_group.h"
#include "bridge/channel.h"
#include "bridge/channel_commands.h"
#include "plugins/core/core_groups.h"

namespace talmo {

std::vector<std::shared_ptr<Plugin>> make_core_plugins() {
  std::vector<std::shared_ptr<Plugin>> plugins;
  auto group = [&](const char* name, CommandHandler handler) {
    plugins.push_back(std::make_shared<CommandGroup>(name, std::move(handler)));
  };
  group("path", core::path_group());
  group("event", core::event_group());
  group("window", core::window_group());
  group("webview", core::webview_group());
  group("app", core::app_group());
  group("resources", core::resources_group());
  group("image", core::image_group());
  group("menu", core::menu_group());
  return plugins;
}

std::shared_ptr<Plugin> make_channel_plugin() {
  return std::make_shared<CommandGroup>(
      "__SHELL_CHANNEL__", [](AppShell& shell, BridgeRequest& request, const Responder& responder) {
        return handle_channel_command(shell.state().get<ChannelDataQueue>(), shell, request,
                                      responder);
      });
}

}  // namespace talmo
