// A request to the ipc scheme, written as text:
//   <method>\n<url>\n<Name>: <value>\n...\n\n<body>
// Header lines without ": " give an empty value. Every request must get
// exactly one reply; one judged as dropped ends as a failed load.

#include "bridge/scheme_transport.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  platform::SchemeRequest request;
  request.method = fuzz::take_line(rest);
  request.url = fuzz::take_line(rest);
  while (!rest.empty()) {
    std::string_view line = fuzz::take_line(rest);
    if (line.empty()) break;
    size_t colon = line.find(": ");
    if (colon == line.npos)
      request.headers.append(std::string(line), "");
    else
      request.headers.append(std::string(line.substr(0, colon)),
                             std::string(line.substr(colon + 2)));
  }
  request.read_body = platform::body_in_memory(Bytes(rest.begin(), rest.end()));

  int replies = 0, dropped = 0, dispatched = 0, answered = 0;
  BridgeSteps steps;
  // Half the requests are judged as a dropped one would be.
  steps.judge = [&](const BridgeRequest& parsed) {
    return parsed.callback % 2 ? Verdict{.kind = Verdict::Kind::Drop} : Verdict{};
  };
  steps.route = [&](BridgeRequest parsed, Responder responder) {
    ++dispatched;
    // What the page sent comes back as the answer: the response writer
    // must cope with any command text and body.
    responder.respond(BridgeResponse::ok(parsed.command));
    answered += fuzz::dispatch_and_count(std::move(parsed));
  };
  serve_scheme_request(
      std::move(request),
      [&](platform::SchemeResponse response) {
        ++replies;
        if (response.network_failure) return void(++dropped);
        TALMO_FUZZ_CHECK(response.headers.get("Access-Control-Allow-Origin") == "*");
      },
      true, steps);
  TALMO_FUZZ_CHECK(replies == 1);
  TALMO_FUZZ_CHECK(dropped + dispatched <= 1);
  TALMO_FUZZ_CHECK(dispatched <= 1);
  (void)answered;
  return 0;
}
