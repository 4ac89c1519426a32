#include "bridge/channel_commands.h"

#include "base/decimal.h"

namespace talmo {
namespace {

void fetch(ChannelDataQueue& queue, const BridgeRequest& request, const Responder& responder) {
  auto header = request.headers.get("Shell-Channel-Id");
  auto data_id = header ? parse_decimal_u32(*header) : std::nullopt;
  if (!data_id) return responder.reject("missing channel id header");
  // A body belongs to the document it was sent to: a fetch from anywhere else
  // learns nothing, not even that the id exists.
  ChannelDataOwner fetcher{request.webview_label, request.document, channel_origin(request.url)};
  auto body = queue.take(*data_id, fetcher);
  if (!body) return responder.reject("data not found");
  responder.respond(std::move(*body));
}

}  // namespace

bool handle_channel_command(ChannelDataQueue& queue, const BridgeRequest& request,
                            const Responder& responder) {
  if (request.command == "fetch") {
    fetch(queue, request, responder);
    return true;
  }
  return false;
}

}  // namespace talmo
