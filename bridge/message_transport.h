#pragma once
// The shell side of window.ipc.postMessage, the page's fallback transport:
// the request a posted message makes, read as far as it gets (the envelope
// itself is bridge/message_envelope.h). Answers go back as page calls.

#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "bridge/message_envelope.h"
#include "bridge/request.h"

namespace talmo {

// The line written for a posted text over kMaxRequestBytes, wherever it is caught.
inline constexpr std::string_view kMessageTooLargeLine =
    "talmo: dropped a page message larger than the request size limit";

// The request a message's head makes, sent from a frame at `frame_url` (as
// the engine reports it); its headers and body come with read_message_rest.
BridgeRequest message_request(MessageHead head, Url frame_url);

// What a message that is let through carries besides its head: the option
// headers, and the payload (`payload_text`) unless `with_payload` is false,
// when the body is the empty object. Fails with the text for console.error.
Result<void> read_message_rest(const MessageEnvelope& envelope, std::string_view payload_text,
                               bool with_payload, BridgeRequest& request);

}  // namespace talmo
