#include "bridge/events.h"

#include <gtest/gtest.h>

#include <regex>

#include "bridge/event_commands.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

using Kind = EventTarget::Kind;

// The event a delivery call hands to the page ({event, payload}) and the
// listener ids it names, or nullopt when the call is not a delivery of `name`.
struct Delivery {
  // Keeps object members in the order they were written, so a test can also check the order of the
  // payload's keys.
  nlohmann::ordered_json event;
  std::vector<uint32_t> ids;
};
// Parsing with exceptions off turns a registration script, which is not JSON, into a discarded
// value that fails is_array. The array and size tests must come before the indexing. For example,
// [1,{"event":"ping","payload":null},[4,5]] read as "ping" gives the ids 4 and 5, and read as "e"
// gives nullopt.
std::optional<Delivery> delivery_of(const std::string& call, const std::string& name) {
  auto json = nlohmann::ordered_json::parse(call, nullptr, false);
  if (!json.is_array() || json.size() != 3 || json[0] != 1 || json[1].value("event", "") != name)
    return std::nullopt;
  return Delivery{json[1], json[2].get<std::vector<uint32_t>>()};
}

// An empty list and nullopt mean different things here: the first is a delivery that names no
// listener, the second is no delivery of that event at all. Comparing the result with a plain
// vector therefore fails on nullopt, even when the vector is empty.
std::optional<std::vector<uint32_t>> delivered_ids(const std::string& call,
                                                   const std::string& name) {
  auto delivery = delivery_of(call, name);
  if (!delivery) return std::nullopt;
  return delivery->ids;
}

class EventsTest : public ::testing::Test {
 protected:
  uint32_t listen(const std::string& name, EventTarget target,
                  const std::string& webview = "main") {
    auto id = bus.listen(webview, host.document(webview), name, target, 99);
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : 0;
  }

  // Runs one command of the event group as the main web view and returns its answer.
  BridgeResponse command(const std::string& name, nlohmann::json args) {
    BridgeRequest request;
    request.command = name;
    request.body = std::move(args);
    request.webview_label = "main";
    request.window_label = "main";
    request.document = host.document("main");
    BridgeResponse answer = BridgeResponse::error_text("unanswered");
    EXPECT_TRUE(
        handle_event_command(bus, request, Responder([&](BridgeResponse r) { answer = r; })));
    return answer;
  }

  // Must stay above the bus: members are built in declaration order, and the bus is constructed
  // from the host.
  testing::FakePageHost host{{"main", "side"}};
  EventBus bus{host};
};

TEST(EventName, Rule) {
  // Names are given as UTF-8 bytes. The literal after \xA9 is split because a hex escape takes in
  // all hex digits that follow it, so "42" would otherwise become part of the escape.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"shell://resize", true},
      {"\xC3\xA9"
       "42-/:_",
       true},                                              // é, digits and the four signs
      {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", true},  // Greek
      {"\xD0\x9F\xD1\x80\xD0\xB8", true},                  // Cyrillic
      {"\xE4\xBA\x8B\xE4\xBB\xB6", true},                  // CJK
      {"\xD9\xA3", true},                                  // Arabic-Indic digit three
      {"a b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a.b", false},
      {"a\xE2\x80\xA8", false},     // line separator
      {"\xF0\x9F\x98\x80", false},  // emoji
      {"\xC3", false},              // truncated sequence
      {"\xC0\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

TEST(EventTargetJson, RoundTripsEveryKind) {
  for (const char* kind : {"Any", "App"}) {
    auto target = EventTarget::parse_json({{"kind", kind}, {"label", "ignored"}});
    ASSERT_TRUE(target) << kind;
    // A label passed with these two kinds is accepted but not kept: it does not come back in the
    // output.
    EXPECT_EQ(target->to_json().dump(), std::string("{\"kind\":\"") + kind + "\"}");
  }
  for (const char* kind : {"AnyLabel", "Window", "Webview", "WebviewWindow"}) {
    // The label is given first here, yet the kind is expected first in the output.
    auto target = EventTarget::parse_json({{"label", "main"}, {"kind", kind}});
    ASSERT_TRUE(target) << kind;
    EXPECT_EQ(target->to_json().dump(),
              std::string("{\"kind\":\"") + kind + "\",\"label\":\"main\"}");
  }
  // A bare string is no target, and a label has to be a string: the number 1 is refused, not
  // converted.
  EXPECT_FALSE(EventTarget::parse_json("Any"));
  EXPECT_FALSE(EventTarget::parse_json({{"kind", "Window"}, {"label", 1}}));
}

TEST_F(EventsTest, ListenCommandChecksTheEventName) {
  const std::string refusal =
      "invalid args `event` for command `listen`: Event name must include only alphanumeric "
      "characters, `-`, `/`, `:` and `_`.";
  nlohmann::json target = {{"kind", "Any"}};
  auto refused = command("listen", {{"event", "a b"}, {"target", target}, {"handler", 1}});
  EXPECT_EQ(refused.kind, BridgeResponse::Kind::Error);
  // An error answer carries its message as a JSON string, quotes included, hence the dump of the
  // expected text.
  EXPECT_EQ(refused.json, nlohmann::json(refusal).dump());
  // The name is checked before the page is touched, so a refused listen leaves no registration
  // script behind.
  EXPECT_TRUE(host.scripts().empty());

  for (const char* name : {"\xC3\xA9"
                           "12-/:_",
                           ""}) {
    auto accepted = command("listen", {{"event", name}, {"target", target}, {"handler", 1}});
    EXPECT_EQ(accepted.kind, BridgeResponse::Kind::OkJson) << accepted.json;
  }
}

TEST_F(EventsTest, ListenRegistersInThePageThenEmitNamesEveryListener) {
  nlohmann::json target = {{"kind", "Window"}, {"label", "main"}};
  auto first = command("listen", {{"event", "ping"}, {"target", target}, {"handler", 11}});
  auto second = command("listen", {{"event", "ping"}, {"target", target}, {"handler", 12}});
  ASSERT_EQ(first.kind, BridgeResponse::Kind::OkJson);
  // The answer to a listen is the bare id as JSON text, which stoul can read directly. Ids are
  // handed out in sequence, so if the first is 5 the second must be 6.
  uint32_t id = std::stoul(first.json);
  EXPECT_EQ(second.json, std::to_string(id + 1));

  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 2u);
  // Objects made with Object.create(null) inherit nothing, so an event named like a built-in
  // property finds no false entry. The name stands in a single-quoted literal, which holds because
  // the name rule refuses quotes and backslashes. Without configurable: true the defined property
  // could not be deleted again.
  EXPECT_EQ(scripts[0],
            "(function () { const key = '__internal_unstable_listeners_object_id__'; "
            "const listeners = window[key] || (window[key] = Object.create(null)); "
            "const name = 'ping'; if (!Object.prototype.hasOwnProperty.call(listeners, name)) "
            "listeners[name] = Object.create(null); Object.defineProperty(listeners[name], " +
                std::to_string(id) +
                ", {value: {target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 11}, "
                "configurable: true}); })()");

  host.clear();
  auto emitted = command("emit", {{"event", "ping"}, {"payload", {{"n", 1}}}});
  EXPECT_EQ(emitted.json, "null");
  scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(delivery_of(scripts[0], "ping")->event,
            nlohmann::ordered_json::parse(R"({"event":"ping","payload":{"n":1}})"));
  // Two listeners in one web view share a single script that lists both ids; the page is not
  // called once per listener.
  EXPECT_EQ(delivered_ids(scripts[0], "ping"), (std::vector<uint32_t>{id, id + 1}));
  EXPECT_TRUE(host.scripts_for("side").empty());

  host.clear();
  ASSERT_EQ(command("emit", {{"event", "ping"}}).kind, BridgeResponse::Kind::OkJson);
  // Compares the raw text, which pins the layout of the call and shows that an emit without a
  // payload sends null.
  EXPECT_EQ(host.scripts_for("main")[0], R"([1,{"event":"ping","payload":null},[)" +
                                             std::to_string(id) + "," + std::to_string(id + 1) +
                                             "]]");
}

TEST_F(EventsTest, ListenFailsWithoutChangingTheTableWhenThePageIsGone) {
  host.close("side");
  EXPECT_FALSE(bus.listen("side", DocumentToken(), "ping", {Kind::Any, ""}, 1));
  EXPECT_TRUE(bus.emit("ping", nullptr));
  EXPECT_TRUE(host.scripts().empty());
}

TEST_F(EventsTest, EmitToSelectsListenersByTarget) {
  const EventTarget listeners[] = {
      {Kind::Any, ""},         {Kind::AnyLabel, "main"},  {Kind::App, ""},
      {Kind::Window, "main"},  {Kind::Webview, "main"},   {Kind::WebviewWindow, "main"},
      {Kind::Window, "other"}, {Kind::AnyLabel, "other"},
  };
  std::vector<uint32_t> ids;
  // Position i in ids belongs to listeners[i]. All of them are registered by "main", so each emit
  // below yields at most one script and just the listener's target decides the match.
  for (const auto& target : listeners) ids.push_back(listen("e", target));

  struct Case {
    EventTarget target;
    std::vector<int> expected;  // indexes into `listeners`
  };
  // An Any listener hears all of these targets. AnyLabel "main" picks each listener labelled
  // "main" whatever its kind, so 3, 4 and 5 join 0 and 1, but not App or "other". Window "main"
  // reaches the Window and AnyLabel listeners of that label but not WebviewWindow, which leaves 0,
  // 1 and 3. With a label nobody uses, just the Any listener is left.
  const Case cases[] = {
      {{Kind::Any, ""}, {0, 1, 2, 3, 4, 5, 6, 7}}, {{Kind::AnyLabel, "main"}, {0, 1, 3, 4, 5}},
      {{Kind::Window, "main"}, {0, 1, 3}},         {{Kind::Webview, "main"}, {0, 1, 4}},
      {{Kind::WebviewWindow, "main"}, {0, 1, 5}},  {{Kind::App, ""}, {0, 2}},
      {{Kind::Window, "other"}, {0, 6, 7}},        {{Kind::Webview, "nobody"}, {0}},
  };
  for (const auto& c : cases) {
    host.clear();
    ASSERT_TRUE(bus.emit_to(c.target, "e", nullptr));
    std::vector<uint32_t> expected;
    for (int i : c.expected) expected.push_back(ids[i]);
    auto scripts = host.scripts();
    // Also holds for the label "nobody", since the Any listener still matches.
    ASSERT_EQ(scripts.size(), 1u) << c.target.to_json().dump();
    EXPECT_EQ(delivered_ids(scripts[0].second, "e"), expected) << c.target.to_json().dump();
  }
}

TEST_F(EventsTest, WindowAndWebviewEventsUseTheirOwnFilters) {
  uint32_t any = listen("shell://resize", {Kind::Any, ""});
  // Its id is not kept because neither call below may name it: unlike emit_to, these two pass over
  // AnyLabel listeners. WebviewWindow listeners, in contrast, hear both.
  listen("shell://resize", {Kind::AnyLabel, "main"});
  uint32_t window = listen("shell://resize", {Kind::Window, "main"});
  uint32_t webview = listen("shell://resize", {Kind::Webview, "main"});
  uint32_t both = listen("shell://resize", {Kind::WebviewWindow, "main"});

  host.clear();
  // Width comes before height on purpose: a container that sorts its keys would write height first
  // and fail the payload check below.
  nlohmann::ordered_json size = {{"width", 800}, {"height", 600}};
  ASSERT_TRUE(bus.emit_to_window("main", "shell://resize", size));
  ASSERT_TRUE(bus.emit_to_webview("main", "shell://resize", nullptr));
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(delivery_of(scripts[0], "shell://resize")->event["payload"].dump(),
            R"({"width":800,"height":600})");
  EXPECT_EQ(delivered_ids(scripts[0], "shell://resize"),
            (std::vector<uint32_t>{any, window, both}));
  EXPECT_EQ(delivered_ids(scripts[1], "shell://resize"),
            (std::vector<uint32_t>{any, webview, both}));
}

TEST_F(EventsTest, OnlyWebViewsWithListenersOfTheEventGetADelivery) {
  listen("e", {Kind::Window, "main"}, "main");
  listen("other", {Kind::Any, ""}, "side");
  host.clear();
  // App does not match the Window listener of "main", so no id is selected. "main" is still called
  // because it has an entry for "e", while "side" listens to another name and gets nothing.
  ASSERT_TRUE(bus.emit_to({Kind::App, ""}, "e", nullptr));
  auto scripts = host.scripts();
  ASSERT_EQ(scripts.size(), 1u);  // an empty id list still reaches the page
  EXPECT_EQ(scripts[0].first, "main");
  EXPECT_EQ(delivered_ids(scripts[0].second, "e"), std::vector<uint32_t>{});

  // A closed web view keeps its entries but is no longer addressed.
  host.close("main");
  host.clear();
  EXPECT_TRUE(bus.emit("e", nullptr));
  EXPECT_TRUE(host.scripts().empty());
}

TEST_F(EventsTest, ListenersOfAnEarlierDocumentAreNeitherHeardNorHoldTheWindow) {
  const DocumentToken first = host.document("main");
  listen("shell://close-requested", {Kind::Window, "main"});
  host.navigate("main");
  host.clear();
  ASSERT_TRUE(bus.emit("shell://close-requested", nullptr));
  EXPECT_TRUE(host.scripts().empty());
  EXPECT_FALSE(bus.has_page_listener("shell://close-requested", "main"));

  // A listen answered after its document went: the page script is dropped.
  ASSERT_TRUE(bus.listen("main", first, "shell://close-requested", {Kind::Any, ""}, 1));
  EXPECT_TRUE(host.scripts().empty());

  // The new document's own listeners are heard, alone, even after another
  // late listen of the old document.
  uint32_t id = listen("shell://close-requested", {Kind::Any, ""});
  ASSERT_TRUE(bus.listen("main", first, "shell://close-requested", {Kind::Any, ""}, 1));
  host.clear();
  ASSERT_TRUE(bus.emit("shell://close-requested", nullptr));
  auto scripts = host.scripts_for("main");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(delivered_ids(scripts[0], "shell://close-requested"), std::vector<uint32_t>{id});
}

TEST_F(EventsTest, UnlistenDropsTheIdEverywhere) {
  uint32_t a = listen("e", {Kind::Any, ""}, "main");
  uint32_t b = listen("e", {Kind::Any, ""}, "main");
  uint32_t c = listen("e", {Kind::Any, ""}, "side");
  EXPECT_EQ(command("unlisten", {{"event", "e"}, {"eventId", a}}).json, "null");
  // The command runs as "main" while c was registered by "side", so an id is dropped whichever web
  // view asks for it.
  EXPECT_EQ(command("unlisten", {{"event", "e"}, {"eventId", c}}).json, "null");
  host.clear();
  ASSERT_TRUE(bus.emit("e", nullptr));
  auto scripts = host.scripts();
  ASSERT_EQ(scripts.size(), 1u);  // "side" has no entries for "e" left
  EXPECT_EQ(delivered_ids(scripts[0].second, "e"), std::vector<uint32_t>{b});
}

TEST_F(EventsTest, HasPageListenerCountsOnlyWindowKindsWithThatLabel) {
  // These four do not count: Any and AnyLabel name no window kind, Webview is the wrong kind and
  // "other" is the wrong label.
  listen("shell://close-requested", {Kind::Any, ""});
  listen("shell://close-requested", {Kind::AnyLabel, "main"});
  listen("shell://close-requested", {Kind::Webview, "main"});
  listen("shell://close-requested", {Kind::Window, "other"});
  EXPECT_FALSE(bus.has_page_listener("shell://close-requested", "main"));
  // The web view that registers does not matter, just the target does: a listener in "side" aimed
  // at "main" counts for "main".
  uint32_t id = listen("shell://close-requested", {Kind::WebviewWindow, "main"}, "side");
  EXPECT_TRUE(bus.has_page_listener("shell://close-requested", "main"));
  EXPECT_FALSE(bus.has_page_listener("shell://destroyed", "main"));
  // Removed first so that the last check rests on the Window listener alone.
  bus.unlisten("shell://close-requested", id);
  listen("shell://close-requested", {Kind::Window, "main"});
  EXPECT_TRUE(bus.has_page_listener("shell://close-requested", "main"));
}

TEST_F(EventsTest, EmitErrorsDeliverNothing) {
  // One page listener and one internal listener are in place for "e", so silence below means that
  // a failed emit stops before both.
  listen("e", {Kind::Any, ""});
  int internal_calls = 0;
  bus.listen_internal("e", {Kind::Any, ""}, [&](const Event&) { ++internal_calls; });
  host.clear();

  auto bad_name = bus.emit("a b", nullptr);
  ASSERT_FALSE(bad_name);
  // The bus and the command word the same refusal differently: the bus quotes the offending name,
  // the command names itself and its argument.
  EXPECT_EQ(bad_name.error().message,
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
  EXPECT_FALSE(bus.emit("e", std::string("\xFF")));  // not UTF-8: cannot be written as JSON
  EXPECT_EQ(command("emit_to", {{"target", {{"kind", "Any"}}}, {"event", "a'b"}}).json,
            nlohmann::json("invalid args `event` for command `emit_to`: Event name must include "
                           "only alphanumeric characters, `-`, `/`, `:` and `_`.")
                .dump());
  EXPECT_TRUE(host.scripts().empty());
  EXPECT_EQ(internal_calls, 0);
}

TEST_F(EventsTest, InternalListenersRunAfterPagesAndReentrantEmitsWaitTheirTurn) {
  listen("first", {Kind::Any, ""});
  listen("second", {Kind::Any, ""});
  std::vector<std::string> calls;
  bus.listen_internal("first", {Kind::Any, ""}, [&](const Event& event) {
    // One recorded script at this point shows that the page was called before the internal
    // listener. The payload arrives as JSON text, so the number 1 reads "1".
    calls.push_back("first:" + event.payload + " pages:" + std::to_string(host.scripts().size()));
    EXPECT_TRUE(bus.emit("second", 2));
    calls.push_back("first done");
  });
  bus.listen_internal("second", {Kind::Any, ""},
                      [&](const Event& event) { calls.push_back("second:" + event.payload); });
  bus.listen_internal("second", {Kind::App, ""}, [&](const Event&) { calls.push_back("app"); });
  host.clear();

  ASSERT_TRUE(bus.emit("first", 1));
  // The inner emit of "second" happens while "first" is still running, yet its internal listeners
  // start after "first done". They then run in the order they were registered. A plain emit also
  // reaches the App listener.
  EXPECT_EQ(calls, (std::vector<std::string>{"first:1 pages:1", "first done", "second:2", "app"}));
  EXPECT_EQ(host.scripts().size(), 2u);  // page delivery of "second" is not held back

  calls.clear();
  // A Window target matches the internal Any listener but not the App one, so internal listeners
  // are filtered by target as page listeners are.
  ASSERT_TRUE(bus.emit_to({Kind::Window, "main"}, "second", 3));
  EXPECT_EQ(calls, (std::vector<std::string>{"second:3"}));
}

}  // namespace
}  // namespace talmo
