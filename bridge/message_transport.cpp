/*
 * Builds a BridgeRequest in two steps, so that a message can be judged on its head before its
 * options and payload are parsed.
 */
#include "bridge/message_transport.h"

namespace talmo {

BridgeRequest message_request(MessageHead head, Url frame_url) {
  BridgeRequest request;
  request.command = std::move(head.cmd);
  request.callback = head.callback;
  request.error = head.error;
  request.url = std::move(frame_url);
  request.invoke_key = std::move(head.invoke_key);
  return request;
}

Result<void> read_message_rest(const MessageEnvelope& envelope, std::string_view payload_text,
                               bool with_payload, BridgeRequest& request) {
  Result<MessageOptions> options = envelope.options();
  if (!options) return options.error();
  request.headers = std::move(options->headers);
  // The payload is not even checked as JSON here, so a malformed one does not fail a command that
  // needs no body.
  if (!with_payload) {
    request.body = nlohmann::json::object();
    return {};
  }
  Result<JsonBody> payload = JsonBody::read(payload_text);
  if (!payload) return payload.error();
  request.body = std::move(payload).value();
  return {};
}

}  // namespace talmo
