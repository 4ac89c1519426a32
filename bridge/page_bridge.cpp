#include "bridge/page_bridge.h"

#include <cstdio>

#include "bridge/channel.h"
#include "bridge/message_transport.h"
#include "bridge/page_calls.h"
#include "bridge/scheme_transport.h"
#include "config/app_origin.h"

namespace talmo {
namespace {

// A scheme request and its postMessage resend meet under this key.
InFlightRequests::Key in_flight_key(const BridgeRequest& request) {
  return {request.webview_label, request.document, channel_origin(request.url), request.callback,
          request.error};
}

// Answers a request by a page call in the document that sent it.
struct PageAnswer {
  PageAnswer(PageHost& host, const BridgeRequest& request)
      : pages(&host),
        webview_label(request.webview_label),
        document(request.document),
        callback(request.callback),
        error(request.error) {}
  void operator()(const BridgeResponse& response) const {
    (void)pages->call(webview_label, document, response_call(response, callback, error));
  }
  PageHost* pages;
  std::string webview_label;
  DocumentToken document;
  uint32_t callback, error;
};

}  // namespace

PageBridge::PageBridge(PageHost& pages, const CapabilitySet& capabilities,
                       std::string_view invoke_key, GroupRouter route_group)
    : pages_(pages),
      env_{.invoke_key = invoke_key,
           .app_scheme = kAppScheme,
           .capabilities = LockedCapabilities(capabilities),
           .route_group = std::move(route_group)},
      log_([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
      }) {}

Verdict PageBridge::arrive(BridgeRequest& request, const std::string& webview_label,
                           DocumentToken document) {
  request.webview_label = webview_label;
  request.window_label = webview_label;  // every web view lives in the window of its label
  request.document = document;
  Verdict verdict = judge(request, env_);
  if (verdict.kind == Verdict::Kind::Drop) log_.write(kWrongKeyLine);
  return verdict;
}

void PageBridge::handle_scheme(const std::string& webview_label, platform::SchemeRequest request,
                               platform::SchemeReply reply) {
  if (request.method == "OPTIONS") return reply(preflight_response());
  if (request.method != "POST")
    return reply(text_response(405, "only POST and OPTIONS are allowed"));
  if (!pages_.has_webview(webview_label))
    return reply(text_response(500, "failed to acquire webview reference"));
  Result<SchemeHead> head = parse_scheme_head(request.url, std::move(request.headers));
  if (!head) return reply(text_response(500, head.error().message));

  // As the engine side labelled it: a request of a document that has gone
  // since is still answered, but nothing else reaches the page for it.
  const Verdict verdict = arrive(head->request, webview_label, request.document);
  // Ended, not held: the engine keeps a request's body until it is answered.
  // The page's transport then sends it again by postMessage, where the same
  // key drops it, so the page's promise still never settles.
  if (verdict.kind == Verdict::Kind::Drop) return reply(failed_load());
  if (verdict.kind == Verdict::Kind::Refuse)
    return reply(scheme_response(BridgeResponse::error_text(verdict.refusal)));

  // Tracked from the moment it is let through, before its body is read, so a
  // resend by postMessage meanwhile finds it running.
  auto ticket = in_flight_.track(in_flight_key(head->request));
  if (!verdict.needs_body) {
    head->request.body = nlohmann::json::object();
    return route_scheme(std::move(head->request), std::move(ticket), std::move(reply));
  }
  // Possibly in a later turn of the loop.
  request.read_body(kMaxRequestBytes, [this, head = std::move(*head), ticket = std::move(ticket),
                                       reply = std::move(reply)](platform::BodyStatus status,
                                                                 Bytes body) mutable {
    Result<Body> parsed = read_scheme_body(status, head.content_type, std::move(body));
    if (!parsed) return reply(text_response(500, parsed.error().message));
    head.request.body = std::move(parsed).value();
    route_scheme(std::move(head.request), std::move(ticket), std::move(reply));
  });
}

void PageBridge::route_scheme(BridgeRequest request,
                              std::shared_ptr<InFlightRequests::Ticket> ticket,
                              platform::SchemeReply reply) {
  // The page may have sent this request again by postMessage meanwhile; the
  // answer then goes that way too (the fetch that asked is likely gone).
  Responder answer([by_page = PageAnswer(pages_, request), ticket = std::move(ticket),
                    reply = std::move(reply)](BridgeResponse response) {
    if (ticket->finish()) by_page(response);
    reply(scheme_response(std::move(response)));
  });
  route(std::move(request), answer, env_);
}

void PageBridge::handle_message(const std::string& webview_label, DocumentToken document,
                                std::string_view message, std::string frame_url) {
  if (!pages_.has_webview(webview_label)) return;
  if (message.size() > kMaxRequestBytes) return log_.write(kMessageTooLargeLine);
  const auto report = [&](const Error& error) {
    (void)pages_.call(webview_label, document, console_error_call(error.message));
  };
  Result<MessageEnvelope> envelope = MessageEnvelope::locate(message);
  if (!envelope) return report(envelope.error());
  // The key before anything else: a page without it learns nothing from its
  // message, which costs it no more than the pass that located the members.
  if (Result<std::string> key = envelope->invoke_key();
      key && !same_invoke_key(*key, env_.invoke_key))
    return log_.write(kWrongKeyLine);
  Result<MessageHead> head = envelope->head();
  if (!head) return report(head.error());
  std::optional<Url> url = parsed_request_url(frame_url);
  if (!url) return;

  const std::string_view payload_text = head->payload_text;
  BridgeRequest request = message_request(std::move(*head), std::move(*url));
  const Verdict verdict = arrive(request, webview_label, document);
  if (verdict.kind == Verdict::Kind::Drop) return;
  const Responder responder(PageAnswer(pages_, request));
  if (verdict.kind == Verdict::Kind::Refuse) return responder.reject(verdict.refusal);
  // A resend of a scheme request that is still running: its answer comes
  // from that run.
  if (in_flight_.redirect(in_flight_key(request))) return;
  Result<void> rest = read_message_rest(*envelope, payload_text, verdict.needs_body, request);
  if (!rest) return report(rest.error());
  route(std::move(request), responder, env_);
}

void PageBridge::handle_oversized_message(const std::string& webview_label) {
  if (pages_.has_webview(webview_label)) log_.write(kMessageTooLargeLine);
}

}  // namespace talmo
