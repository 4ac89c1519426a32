#include "app/app_shell.h"
#include "bridge/event_commands.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CoreGroup event_group() {
  CommandFn event_command = [](AppShell& shell, const BridgeRequest& request,
                               const Responder& responder) {
    handle_event_command(shell.events(), request, responder);
  };
  // Listening is bookkeeping under a short lock: answered at once. Emitting
  // may reach many listeners, so it stays on the worker pool.
  const Command bookkeeping(event_command, Runs::in_place);
  return {.commands = {{"listen", bookkeeping},
                       {"unlisten", bookkeeping},
                       {"emit", event_command},
                       {"emit_to", event_command}}};
}

}  // namespace talmo::core
