#pragma once
// The built-in channel group: `fetch` hands a queued channel body to the page
// that the channel delivered it to.

#include "bridge/channel.h"
#include "bridge/request.h"

namespace talmo {

// Answers the channel group's commands; false when `request.command` is none of them.
bool handle_channel_command(ChannelDataQueue& queue, const BridgeRequest& request,
                            const Responder& responder);

}  // namespace talmo
