// A message posted through window.ipc.postMessage, written as text:
//   <frame url>\n<message JSON>
// A malformed message is reported once in the page; a parsed one is answered
// once through a page call, unless its invoke key is wrong.

#include "bridge/message_transport.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  std::string_view frame_url = fuzz::take_line(rest);

  int scripts = 0, dispatched = 0;
  MessageSteps steps;
  steps.judge = [](const BridgeRequest&) { return Verdict{}; };
  steps.route = [&](BridgeRequest request, Responder responder) {
    ++dispatched;
    // The page's own payload as the answer exercises the call writer.
    if (const auto* body = std::get_if<JsonBody>(&request.body))
      responder.respond(BridgeResponse::ok(body->value()));
    fuzz::dispatch_and_count(std::move(request));
  };
  steps.diagnostic = [](std::string_view) {};
  serve_post_message(
      rest, frame_url,
      [&](std::string call) {
        ++scripts;
        TALMO_FUZZ_CHECK(nlohmann::json::accept(call));
      },
      steps);
  TALMO_FUZZ_CHECK(dispatched <= 1 && scripts <= 1);

  // The parser alone: a message that parses carries only well-formed headers,
  // and reading it by its envelope agrees with reading it whole.
  auto parsed = parse_post_message(rest);
  auto whole = nlohmann::json::parse(rest, nullptr, false);
  if (whole.is_discarded()) TALMO_FUZZ_CHECK(!parsed);
  if (parsed) {
    for (const auto& [name, value] : parsed->headers.fields())
      TALMO_FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos);
  }
  return 0;
}
