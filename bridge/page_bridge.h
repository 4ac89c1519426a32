#pragma once
// A page request's whole path on either transport of every web view: parse
// what can be settled before the body, judge it (authorisation), track it,
// read its body, and route it to its command group.

#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/in_flight.h"
#include "bridge/page_host.h"
#include "bridge/rate_limited_log.h"
#include "config/capability_set.h"
#include "platform/platform.h"

namespace talmo {

class PageBridge {
 public:
  // `capabilities` and `invoke_key` outlive the bridge.
  PageBridge(PageHost& pages, const CapabilitySet& capabilities, std::string_view invoke_key,
             GroupRouter route_group);

  // A request of the `ipc` scheme from the web view `webview_label`.
  void handle_scheme(const std::string& webview_label, platform::SchemeRequest request,
                     platform::SchemeReply reply);
  // A text posted with window.ipc.postMessage from a frame of that web view's
  // document `document`.
  void handle_message(const std::string& webview_label, DocumentToken document,
                      std::string_view message, std::string frame_url);
  // A text too long to take was posted there, and dropped before it came here.
  void handle_oversized_message(const std::string& webview_label);

 private:
  // Labels the request as sent from the document `document` of the web view
  // `webview_label` and judges it; a dropped one gets the wrong-key line.
  Verdict arrive(BridgeRequest& request, const std::string& webview_label, DocumentToken document);
  // Routes a scheme request, answering it by `reply`, and also by a page call
  // when the page has sent it again by postMessage meanwhile.
  void route_scheme(BridgeRequest request, std::shared_ptr<InFlightRequests::Ticket> ticket,
                    platform::SchemeReply reply);

  PageHost& pages_;
  DispatchEnv env_;
  InFlightRequests in_flight_;  // scheme requests whose commands are running
  RateLimitedLog log_;          // standard error, for lines a page can provoke
};

}  // namespace talmo
