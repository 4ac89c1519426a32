#include "bridge/message_transport.h"

#include "bridge/json.h"
#include "bridge/message_envelope.h"
#include "bridge/page_calls.h"

namespace talmo {

Result<ParsedMessage> parse_post_message(std::string_view text) {
  Result<MessageEnvelope> envelope = MessageEnvelope::locate(text);
  if (!envelope) return envelope.error();
  Result<MessageHead> head = envelope->head();
  if (!head) return head.error();
  Result<MessageOptions> options = envelope->options();
  if (!options) return options.error();
  Result<nlohmann::json> payload = read_json(head->payload_text);
  if (!payload) return payload.error();
  ParsedMessage parsed;
  parsed.cmd = std::move(head->cmd);
  parsed.callback = head->callback;
  parsed.error = head->error;
  parsed.payload = std::move(payload).value();
  parsed.headers = std::move(options->headers);
  parsed.custom_protocol_ipc_blocked = options->custom_protocol_ipc_blocked;
  parsed.invoke_key = std::move(head->invoke_key);
  return parsed;
}

void serve_post_message(std::string_view text, std::string_view frame_url,
                        const std::function<void(std::string call)>& call_page,
                        const MessageSteps& steps) {
  if (text.size() > kMaxRequestBytes) return steps.diagnostic(kMessageTooLargeLine);
  auto report = [&](const Error& error) { call_page(console_error_call(error.message)); };
  Result<MessageEnvelope> envelope = MessageEnvelope::locate(text);
  if (!envelope) return report(envelope.error());
  // The key before anything else: a page without it learns nothing from its
  // message, which costs it no more than the pass that located the members.
  if (Result<std::string> key = envelope->invoke_key(); key && !steps.genuine(*key)) return;
  Result<MessageHead> head = envelope->head();
  if (!head) return report(head.error());
  std::optional<Url> url = parsed_request_url(frame_url);
  if (!url) return;

  BridgeRequest request;
  request.command = std::move(head->cmd);
  request.callback = head->callback;
  request.error = head->error;
  request.url = *url;
  request.invoke_key = std::move(head->invoke_key);
  uint32_t success_id = request.callback, failure_id = request.error;
  Responder responder([call_page, success_id, failure_id](BridgeResponse r) {
    call_page(response_call(r, success_id, failure_id));
  });

  const Verdict verdict = steps.judge(request);
  if (verdict.kind == Verdict::Kind::Drop) return;
  if (verdict.kind == Verdict::Kind::Refuse) return responder.reject(verdict.refusal);
  if (steps.redirect(request)) return;
  Result<MessageOptions> options = envelope->options();
  if (!options) return report(options.error());
  request.headers = std::move(options->headers);
  if (verdict.needs_body) {
    Result<JsonBody> payload = JsonBody::read(head->payload_text);
    if (!payload) return report(payload.error());
    request.body = std::move(payload).value();
  } else {
    request.body = nlohmann::json::object();
  }
  steps.route(std::move(request), std::move(responder));
}

}  // namespace talmo
