#pragma once
// The `event` command group: pages listen to, stop listening to and emit events.

#include "bridge/events.h"
#include "bridge/request.h"

namespace talmo {

// Runs `listen`, `unlisten`, `emit` or `emit_to` (request.command is the bare
// name) and answers through the responder; false when the name is none of them.
bool handle_event_command(EventBus& bus, const BridgeRequest& request, const Responder& responder);

}  // namespace talmo
