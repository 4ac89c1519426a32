#include "bridge/event_commands.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CoreGroup event_group() {
  Command event_command = [](CommandContext& ctx, const BridgeRequest& request,
                             const Responder& responder) {
    handle_event_command(ctx.events(), request, responder);
  };
  return {.commands = {{"listen", event_command},
                       {"unlisten", event_command},
                       {"emit", event_command},
                       {"emit_to", event_command}}};
}

}  // namespace talmo::core
