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
InFlightRequests::Key in_flight_key(const std::string& webview_label, DocumentToken document,
                                    const BridgeRequest& request) {
  return {webview_label, document, channel_origin(request.url), request.callback, request.error};
}

}  // namespace

PageBridge::PageBridge(PageHost& pages, const CapabilitySet& capabilities,
                       std::string_view invoke_key, GroupRouter route_group)
    : pages_(pages),
      capabilities_(capabilities),
      route_group_(std::move(route_group)),
      log_([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
      }) {
  env_.invoke_key = invoke_key;
  env_.app_scheme = kAppScheme;
  env_.app_command_rule = capabilities_.app_command_rule();
  env_.lookup = [this](const BridgeRequest& request, const RequestOrigin& origin) {
    std::lock_guard lock(capabilities_mutex_);
    return capabilities_.lookup(request.command, request.window_label, request.webview_label,
                                origin);
  };
  env_.route_group = [this](const std::string& group, BridgeRequest& request,
                            const Responder& responder) -> std::optional<bool> {
    std::optional<bool> known = true;  // a handler that throws knew the command
    std::string command = request.command;
    reject_on_throw(command, responder, [&] { known = route_group_(group, request, responder); });
    return known;
  };
  // The application defines no commands of its own.
  env_.route_app_command = [](BridgeRequest&, const Responder&) { return false; };
  env_.diagnostic = [this](std::string_view line) { log_.write(line); };
}

void PageBridge::label(BridgeRequest& request, const std::string& webview_label,
                       DocumentToken document) {
  request.webview_label = webview_label;
  request.window_label = webview_label;  // every web view lives in the window of its label
  request.document = document;
}

void PageBridge::handle_scheme(const std::string& webview_label, platform::SchemeRequest request,
                               platform::SchemeReply reply) {
  bool alive = pages_.has_webview(webview_label);
  // As the engine side labelled it: a request of a document that has gone
  // since is still answered, but nothing else reaches the page for it.
  const DocumentToken document = request.document;
  PageHost* pages = &pages_;
  // Tracked from the moment it is let through, before its body is read, so a
  // resend by postMessage meanwhile finds it running.
  auto ticket = std::make_shared<std::shared_ptr<InFlightRequests::Ticket>>();
  BridgeSteps steps;
  steps.judge = [&](BridgeRequest& parsed) {
    label(parsed, webview_label, document);
    Verdict verdict = judge(parsed, env_);
    if (verdict.kind == Verdict::Kind::Route)
      *ticket = in_flight_.track(in_flight_key(webview_label, document, parsed));
    return verdict;
  };
  // Runs once the body is read, possibly in a later turn of the loop.
  steps.route = [this, pages, webview_label, document, ticket](BridgeRequest parsed,
                                                               Responder responder) {
    // The page may have sent this request again by postMessage meanwhile; the
    // answer then goes that way too (the fetch that asked is likely gone).
    Responder answer([pages, webview_label, document, ticket = *ticket, responder,
                      callback = parsed.callback, error = parsed.error](BridgeResponse response) {
      if (ticket->finish())
        (void)pages->call(webview_label, document, response_call(response, callback, error));
      responder.respond(std::move(response));
    });
    route(std::move(parsed), answer, env_);
  };
  serve_scheme_request(std::move(request), std::move(reply), alive, std::move(steps));
}

void PageBridge::handle_message(const std::string& webview_label, DocumentToken document,
                                std::string_view message, std::string frame_url) {
  if (!pages_.has_webview(webview_label)) return;
  PageHost* pages = &pages_;
  MessageSteps steps;
  steps.genuine = [this](std::string_view key) { return genuine(key, env_); };
  steps.judge = [&](BridgeRequest& parsed) {
    label(parsed, webview_label, document);
    return judge(parsed, env_);
  };
  // A resend of a scheme request that is still running: its answer comes
  // from that run.
  steps.redirect = [&](const BridgeRequest& parsed) {
    return in_flight_.redirect(in_flight_key(webview_label, document, parsed));
  };
  steps.route = [&](BridgeRequest parsed, Responder responder) {
    route(std::move(parsed), responder, env_);
  };
  steps.diagnostic = [this](std::string_view line) { log_.write(line); };
  serve_post_message(
      message, frame_url,
      [pages, webview_label, document](std::string call) {
        (void)pages->call(webview_label, document, std::move(call));
      },
      steps);
}

void PageBridge::handle_oversized_message(const std::string& webview_label) {
  if (pages_.has_webview(webview_label)) log_.write(kMessageTooLargeLine);
}

}  // namespace talmo
