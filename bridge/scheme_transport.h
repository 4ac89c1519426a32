#pragma once
// The shell side of the `ipc` URL scheme: pages POST bridge requests to
// ipc://localhost/<command> and read the answer from the response.

#include <string>
#include <string_view>

#include "base/result.h"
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

// Both steps at once, for a body already in hand.
Result<BridgeRequest> parse_scheme_request(const platform::SchemeRequest& request, Bytes body);

// A routed request's body once read_body is done: refused with the text the
// page receives when it was over kMaxRequestBytes or could not be read, else
// read as parse_scheme_body reads it.
Result<Body> read_scheme_body(platform::BodyStatus status, std::string_view content_type,
                              Bytes body);

// The answer to a dispatched request (always status 200; `Shell-Response` tells
// the page which callback to run). A byte answer is moved, not copied.
platform::SchemeResponse scheme_response(BridgeResponse response);

// The answer to a cross-origin preflight.
platform::SchemeResponse preflight_response();

// A plain-text answer without `Shell-Response`, which the page's failure
// callback receives as text: a method other than POST and OPTIONS, a web view
// that is gone, a request that does not parse.
platform::SchemeResponse text_response(int status, std::string_view text);

// Ends a request as a failed load, with nothing the page can read.
platform::SchemeResponse failed_load();

// The text a body over kMaxRequestBytes is answered with.
std::string too_large_text();

}  // namespace talmo
