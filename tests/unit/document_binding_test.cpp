// What a request starts (its answer by script, its listeners) belongs to the
// document its transport says sent it, whichever document the web view is
// known to show when the request is handled.
#include <gtest/gtest.h>

#include <string>

#include "bridge/event_commands.h"
#include "bridge/page_bridge.h"
#include "bridge/page_calls.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kListenArgs = R"({"event":"e","target":{"kind":"Any"},"handler":5})";

const CapabilitySet& caps() {
  static const CapabilitySet set = build_capability_set().value();
  return set;
}

class DocumentBinding : public ::testing::TestWithParam<const char*> {
 protected:
  DocumentBinding() {
    host.navigate("main");
    first = host.document("main");
    host.navigate("main");  // known as current before the first document's request is handled
    second = host.document("main");
  }

  // Sends `plugin:event|listen` from `document` by the transport under test.
  void listen_from(DocumentToken document) {
    if (std::string(GetParam()) == "scheme") {
      platform::SchemeRequest request;
      request.method = "POST";
      request.url = "ipc://localhost/plugin%3Aevent%7Clisten";
      request.headers.append("Content-Type", "application/json");
      request.headers.append("Origin", "app://localhost");
      request.headers.append("Shell-Invoke-Key", kKey);
      request.headers.append("Shell-Callback", "1");
      request.headers.append("Shell-Error", "2");
      request.document = document;
      const std::string body = kListenArgs;
      request.read_body = platform::body_in_memory(Bytes(body.begin(), body.end()));
      bridge.handle_scheme("main", std::move(request), [](platform::SchemeResponse response) {
        EXPECT_EQ(response.headers.get("Shell-Response"), "ok");
      });
    } else {
      bridge.handle_message("main", document,
                            std::string(R"({"cmd":"plugin:event|listen","callback":1,"error":2,)") +
                                R"("__SHELL_INVOKE_KEY__":")" + kKey + R"(","payload":)" +
                                kListenArgs + "}",
                            "app://localhost/index.html");
    }
  }

  testing::FakePageHost host;
  EventBus bus{host};
  PageBridge bridge{host, caps(), kKey,
                    [this](const std::string& group, BridgeRequest& request,
                           const Responder& responder) -> std::optional<bool> {
                      if (group != "event") return std::nullopt;
                      return handle_event_command(bus, request, responder);
                    }};
  DocumentToken first, second;
};

TEST_P(DocumentBinding, AnEarlierDocumentsListenReachesNeitherItsListenersNorAnswerTheNextOne) {
  listen_from(first);
  ASSERT_TRUE(bus.emit("e", nullptr));
  EXPECT_TRUE(host.scripts().empty());  // no listen script, answer or event for the second

  listen_from(second);
  const size_t registered = host.scripts().size();  // the listen script (and an answer)
  EXPECT_GE(registered, 1u);
  ASSERT_TRUE(bus.emit("e", nullptr));
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), registered + 1);
  EXPECT_NE(scripts.back().find(R"("event":"e")"), std::string::npos) << scripts.back();
}

INSTANTIATE_TEST_SUITE_P(Transports, DocumentBinding, ::testing::Values("scheme", "postMessage"));

}  // namespace
}  // namespace talmo
