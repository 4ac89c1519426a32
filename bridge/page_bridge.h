#pragma once
// Wires the two page transports of every web view to authorisation and the
// command groups.

#include <mutex>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "bridge/in_flight.h"
#include "bridge/page_host.h"
#include "bridge/rate_limited_log.h"
#include "config/capability_set.h"
#include "platform/platform.h"

namespace talmo {

// Hands a request to the command group of that name: nullopt when there is no
// such group, false when the group does not know the command.
using GroupRouter =
    std::function<std::optional<bool>(const std::string& group, BridgeRequest&, const Responder&)>;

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
  // Marks the request as sent from the document `document` of the web view `webview_label`.
  static void label(BridgeRequest& request, const std::string& webview_label,
                    DocumentToken document);

  PageHost& pages_;
  const CapabilitySet& capabilities_;
  GroupRouter route_group_;
  std::mutex capabilities_mutex_;  // the capability set is read under this lock
  DispatchEnv env_;
  InFlightRequests in_flight_;  // scheme requests whose commands are running
  RateLimitedLog log_;  // standard error, for lines a page can provoke
};

}  // namespace talmo
