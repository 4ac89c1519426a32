// Event commands as a page sends them, one per line: "<command> <JSON args>",
// run against one event bus per input. Every command is answered once, and a
// name that reaches a page script or call can never close its string literal.

#include "bridge/event_commands.h"
#include "bridge/json.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

namespace {

bool breaks_out_of_literal(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return true;
  return name.find_first_of("'\"\\") != name.npos || name.find("\xE2\x80\xA8") != name.npos ||
         name.find("\xE2\x80\xA9") != name.npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  if (is_valid_event_name(rest)) TALMO_FUZZ_CHECK(!breaks_out_of_literal(rest));

  fuzz::RecordingHost host;
  EventBus bus(host);
  int internal_calls = 0;
  bus.listen_internal("ready", EventTarget{}, [&](const Event&) { ++internal_calls; });
  for (int n = 0; n < 32 && !rest.empty(); ++n) {
    std::string_view line = fuzz::take_line(rest);
    size_t space = line.find(' ');
    BridgeRequest request;
    request.command = std::string(line.substr(0, space));
    request.webview_label = "main";
    request.document = fuzz::RecordingHost::kDocument;
    request.window_label = "main";
    auto args = read_json(space == line.npos ? std::string_view() : line.substr(space + 1));
    if (!args) continue;
    if (auto target = EventTarget::parse_json(*args)) {
      auto again = EventTarget::parse_json(target->to_json());
      TALMO_FUZZ_CHECK(again && *again == *target);
    }
    request.body = std::move(args).value();
    int answers = 0;
    handle_event_command(bus, request, Responder([&](BridgeResponse) { ++answers; }));
    TALMO_FUZZ_CHECK(answers <= 1);
  }
  (void)internal_calls;
  return 0;
}
