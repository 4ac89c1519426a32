#include "app/app_shell.h"
#include "bridge/event_commands.h"
#include "plugins/core/command_table.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CommandHandler event_group() {
  Command event_command = [](AppShell& shell, const BridgeRequest& request,
                             const Responder& responder) {
    handle_event_command(shell.events(), request, responder);
  };
  return serve({{"listen", event_command},
                {"unlisten", event_command},
                {"emit", event_command},
                {"emit_to", event_command}});
}

}  // namespace talmo::core
