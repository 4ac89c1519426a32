#pragma once
// The shell side of the `ipc` URL scheme: pages POST bridge requests to
// ipc://localhost/<command> and read the answer from the response.

#include <functional>

#include "base/result.h"
#include "bridge/request.h"
#include "platform/platform.h"

namespace talmo {

// The request's command, ids, origin, invoke key, headers and body; fails with the
// text the page's failure callback receives.
Result<BridgeRequest> parse_scheme_request(const platform::SchemeRequest& request);

// The answer to a dispatched request (always status 200; `Shell-Response` tells
// the page which callback to run).
platform::SchemeResponse scheme_response(const BridgeResponse& response);

// Answers preflights, other methods, a gone web view and unparsable requests at
// once; hands every other request to `dispatch` with a responder that answers
// `reply`.
void serve_scheme_request(const platform::SchemeRequest& request, platform::SchemeReply reply,
                          bool webview_alive,
                          const std::function<void(BridgeRequest, Responder)>& dispatch);

}  // namespace talmo
