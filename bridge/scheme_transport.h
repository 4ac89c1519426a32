#pragma once
// The shell side of the `ipc` URL scheme: pages POST bridge requests to
// ipc://localhost/<command> and read the answer from the response.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/dispatch.h"
#include "bridge/request.h"
#include "platform/platform.h"

namespace talmo {

// A request with everything but its body: what can be settled before reading.
struct SchemeHead {
  BridgeRequest request;  // body still empty
  std::string content_type;
};

// The command, content type, invoke key, origin and ids of a request to `url`;
// its headers are kept in the request. Fails with the text the page's failure
// callback receives.
Result<SchemeHead> parse_scheme_head(std::string_view url, Headers headers);

// The body as the content type (already checked by parse_scheme_head) reads it.
Result<Body> parse_scheme_body(std::string_view content_type, Bytes body);

// Both steps at once.
Result<BridgeRequest> parse_scheme_request(const platform::SchemeRequest& request, Bytes body);

// The answer to a dispatched request (always status 200; `Shell-Response` tells
// the page which callback to run). A byte answer is moved, not copied.
platform::SchemeResponse scheme_response(BridgeResponse response);

// The text a body over kMaxRequestBytes is answered with.
std::string too_large_text();

// What the transports need from the bridge behind them.
struct BridgeSteps {
  // Labels the request with where it came from, then settles what becomes of it.
  std::function<Verdict(BridgeRequest&)> judge;
  std::function<void(BridgeRequest, Responder)> route;
};

// Answers preflights, other methods, a gone web view and unparsable requests at
// once; judges the rest from their headers, ends a dropped one at once as a
// failed load, and reads and parses the body (at most kMaxRequestBytes) only
// of a request that goes on to `route`.
void serve_scheme_request(platform::SchemeRequest request, platform::SchemeReply reply,
                          bool webview_alive, BridgeSteps steps);

}  // namespace talmo
