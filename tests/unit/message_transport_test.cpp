#include "bridge/message_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/json_reader.h"

namespace talmo {
namespace {

const char* const kValidMessage =
    R"({"cmd":"plugin:app|version","callback":1,"error":4294967295,"payload":{"a":[1,2]},)"
    R"("options":{"headers":{"X-One":"1","Shell-Channel-Id":"7"},"customProtocolIpcBlocked":true},)"
    R"("__SHELL_INVOKE_KEY__":"key"})";

TEST(PostMessageParse, ReadsEveryField) {
  Result<ParsedMessage> m = parse_post_message(kValidMessage);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->cmd, "plugin:app|version");
  EXPECT_EQ(m->callback, 1u);
  EXPECT_EQ(m->error, 4294967295u);
  EXPECT_EQ(m->payload, nlohmann::json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(m->headers.get("x-one"), "1");
  EXPECT_EQ(m->headers.get("Shell-Channel-Id"), "7");
  EXPECT_TRUE(m->custom_protocol_ipc_blocked);
  EXPECT_EQ(m->invoke_key, "key");

  Result<ParsedMessage> bare = parse_post_message(
      R"({"cmd":"c","callback":0,"error":0,"payload":null,"__SHELL_INVOKE_KEY__":"k","x":1})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_TRUE(bare->headers.empty());
  EXPECT_FALSE(bare->custom_protocol_ipc_blocked);

  // Of two members with one name the last counts, as when reading the whole text.
  Result<ParsedMessage> twice = parse_post_message(
      R"({"cmd":1,"callback":0,"error":0,"payload":1,"cmd":"c","payload":null,)"
      R"("__SHELL_INVOKE_KEY__":"k","options":{"headers":[]},"options":null})");
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(twice->cmd, "c");
  EXPECT_EQ(twice->payload, nullptr);
}

TEST(PostMessageParse, OptionsAndNamesReadTheSameWrittenAnyWay) {
  // The page bridge's own texts are read without a parser; spacing, escapes
  // and repeated members take the full reader and must agree with it.
  struct Case {
    std::string members;
    bool blocked;
  };
  const Case cases[] = {
      {R"("options":{"customProtocolIpcBlocked":true})", true},
      {R"("options":{"customProtocolIpcBlocked":false})", false},
      {R"("options":{ "customProtocolIpcBlocked": true })", true},
      {R"("options":{"customProtocolIpcBlocked":true,"headers":{}})", true},
      {R"("options":{"customProtocolIpcBlocked":true},"options":{"headers":{}})", false},
      {R"("options":{"headers":{}},"options":{"customProtocolIpcBlocked":true})", true},
      {R"("opt\u0069ons":{"customProtocolIpcBlocked":true})", true},
  };
  for (const Case& c : cases) {
    Result<ParsedMessage> m = parse_post_message(
        R"({"c\u006dd":"c","callback":0,"error":0,"payload":null,"__SHELL_INVOKE_KEY__":"k",)" +
        c.members + "}");
    ASSERT_TRUE(m) << c.members << ": " << m.error().message;
    EXPECT_EQ(m->cmd, "c");
    EXPECT_EQ(m->custom_protocol_ipc_blocked, c.blocked) << c.members;
  }
}

TEST(PostMessageParse, RejectsWrongShapes) {
  // Each case replaces one member of a valid message (nullopt text: removes it).
  struct Case {
    std::string member;
    std::optional<std::string> value;
    std::string error;  // exact text, or empty when only a failure is required
  };
  const Case cases[] = {
      {"cmd", std::nullopt, "missing field `cmd`"},
      {"cmd", "1", ""},
      {"callback", "-1", ""},
      {"callback", "4294967296", ""},
      {"callback", "1.0", ""},
      {"error", std::nullopt, "missing field `error`"},
      {"error", "\"1\"", ""},
      {"payload", std::nullopt, "missing field `payload`"},
      {"__SHELL_INVOKE_KEY__", std::nullopt, "missing field `__SHELL_INVOKE_KEY__`"},
      {"options", "[]", ""},
      {"options", R"({"headers":[]})", ""},
      {"options", R"({"headers":{"X":1}})", ""},
      {"options", R"({"customProtocolIpcBlocked":"yes"})", ""},
      {"options", R"({"headers":{"bad name":"x"}})", "invalid header `bad name` `x`"},
      {"options", R"({"headers":{"":"x"}})", "invalid header `` `x`"},
      {"options", R"({"headers":{"X-A":"a\r\nInjected: 1"}})",
       "invalid header `X-A` `a\r\nInjected: 1`"},
      {"options", R"({"headers":{"X-A":"a\u0000"}})",
       std::string("invalid header `X-A` `a\0`", 25)},
  };
  for (const Case& c : cases) {
    nlohmann::json message = nlohmann::json::parse(kValidMessage);
    if (c.value)
      message[c.member] = nlohmann::json::parse(*c.value);
    else
      message.erase(c.member);
    Result<ParsedMessage> m = parse_post_message(message.dump());
    ASSERT_FALSE(m) << c.member << " " << c.value.value_or("(removed)");
    if (!c.error.empty()) {
      EXPECT_EQ(m.error().message, c.error);
    }
  }
  for (const char* text : {"", "[1]", "{\"cmd\":", "\"text\""})
    EXPECT_FALSE(parse_post_message(text)) << text;
  // A member that a later one of its name overrides must still be JSON.
  Result<ParsedMessage> overridden = parse_post_message(
      R"({"cmd":"c","callback":0,"error":0,"payload":null,"options":{"a"},"options":null,)"
      R"("__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_FALSE(overridden);
  EXPECT_EQ(overridden.error().message, check_json(R"({"a"})").error().message);
}

TEST(PostMessageServe, ReportsDropsOrDispatches) {
  std::vector<std::string> scripts;
  std::vector<BridgeRequest> dispatched;
  std::vector<Responder> responders;
  auto run = [&](std::string s) { scripts.push_back(std::move(s)); };
  MessageSteps dispatch;
  dispatch.judge = [](const BridgeRequest&) { return Verdict{}; };
  dispatch.route = [&](BridgeRequest r, Responder responder) {
    dispatched.push_back(std::move(r));
    responders.push_back(std::move(responder));
  };

  serve_post_message("{\"cmd\":1}", "https://service.example/", run, dispatch);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("[3,\"invalid type for `cmd`")) << scripts[0];
  EXPECT_TRUE(dispatched.empty());

  scripts.clear();
  serve_post_message(kValidMessage, "not a url", run, dispatch);
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(dispatched.empty());

  serve_post_message(kValidMessage, "https://service.example/page", run, dispatch);
  ASSERT_EQ(dispatched.size(), 1u);
  const BridgeRequest& r = dispatched[0];
  EXPECT_EQ(r.command, "plugin:app|version");
  EXPECT_EQ(r.url.href().rfind("https://service.example/page", 0), 0u);
  EXPECT_EQ(std::get<JsonBody>(r.body).value(), nlohmann::json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(r.headers.get("X-One"), "1");
  EXPECT_EQ(r.invoke_key, "key");
  responders[0].respond(BridgeResponse::error_text("denied"));
  responders[0].respond(BridgeResponse::ok(1));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "[0,4294967295,\"denied\"]");
}

// The judgement comes from the envelope: a dropped or refused message never
// has its payload read, so not even a broken payload is reported.
TEST(PostMessageServe, JudgesBeforeReadingThePayload) {
  const std::string broken_payload =
      R"({"cmd":"c","callback":1,"error":2,"payload":[1,,2],"__SHELL_INVOKE_KEY__":"k"})";
  struct Case {
    Verdict verdict;
    std::vector<std::string> scripts;
    bool routed;
  };
  const Case cases[] = {
      {{.kind = Verdict::Kind::Drop}, {}, false},
      {{.kind = Verdict::Kind::Refuse, .refusal = "no"}, {"[0,2,\"no\"]"}, false},
      {{.needs_body = false}, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> scripts;
    int routed = 0;
    MessageSteps steps;
    steps.judge = [&](const BridgeRequest& r) {
      EXPECT_EQ(r.command, "c");
      EXPECT_EQ(r.invoke_key, "k");
      return c.verdict;
    };
    steps.route = [&](BridgeRequest, Responder) { ++routed; };
    serve_post_message(
        broken_payload, "https://service.example/", [&](std::string s) { scripts.push_back(s); },
        steps);
    EXPECT_EQ(scripts, c.scripts);
    EXPECT_EQ(routed, c.routed ? 1 : 0);
  }

  // Let through, the broken payload is reported as before.
  std::vector<std::string> scripts;
  MessageSteps steps;
  steps.judge = [](const BridgeRequest&) { return Verdict{}; };
  steps.route = [](BridgeRequest, Responder) { ADD_FAILURE() << "routed"; };
  serve_post_message(
      broken_payload, "https://service.example/", [&](std::string s) { scripts.push_back(s); },
      steps);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("[3,\"parse error")) << scripts[0];
}

TEST(PostMessageServe, ATextOverTheCapIsDroppedWithOneLine) {
  std::string text = kValidMessage;
  text.insert(text.size() - 1, ",\"pad\":\"" + std::string(kMaxRequestBytes, 'x') + "\"");
  std::vector<std::string> lines, scripts;
  MessageSteps steps;
  steps.judge = [](const BridgeRequest&) {
    ADD_FAILURE() << "judged";
    return Verdict{};
  };
  steps.route = [](BridgeRequest, Responder) { ADD_FAILURE() << "routed"; };
  steps.diagnostic = [&](std::string_view line) { lines.emplace_back(line); };
  serve_post_message(
      text, "https://service.example/", [&](std::string s) { scripts.push_back(s); }, steps);
  EXPECT_TRUE(scripts.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("larger than the request size limit"), std::string::npos);
}

// The envelope reader must accept and refuse exactly what reading the whole
// text would, with the same member winning when a name repeats.
TEST(PostMessageEnvelope, AgreesWithReadingTheWholeText) {
  const std::string key = R"("__SHELL_INVOKE_KEY__":"k")";
  const std::string head = R"({"cmd":"c","callback":1,"error":2,)";
  const std::string texts[] = {
      head + R"("payload":{"a":"}]\"[{"},)" + key + "}",
      head + R"("payload":"\\",)" + key + "}",
      head + R"("payload" : [ 1 , [ 2 ] ] ,)" + key + " } ",
      head + R"("payload":1,"payload":[2],)" + key + "}",
      head + R"("pay\u006coad":true,)" + key + "}",
      head + R"("payload":null,"x":[1,{"y":"z"}],)" + key + "}",
      head + R"("payload":null,"x":[1,}],)" + key + "}",
      head + R"("payload":null,"x":"\x",)" + key + "}",
      head + R"("payload":null,"x":1e999,)" + key + "}",
      head + R"("payload":null,)" + key + ",}",
      head + R"("payload":null,)" + key + "}x",
      head + R"("payload":null )" + key + "}",
      head + R"("payload":null,)" + key,
      head + R"("payload":nul,)" + key + "}",
      "[1]",
      "\"text\"",
      "",
      "{}",
      " { \"cmd\" : 1 } ",
  };
  for (const std::string& text : texts) {
    Result<ParsedMessage> envelope_way = parse_post_message(text);
    auto whole = nlohmann::json::parse(text, nullptr, false);
    const bool whole_ok = !whole.is_discarded() && whole.is_object() && whole.contains("cmd") &&
                          whole.contains("payload");
    EXPECT_EQ(bool(envelope_way), whole_ok) << text;
    if (envelope_way && whole_ok) {
      EXPECT_EQ(envelope_way->payload, whole["payload"]) << text;
    }
  }
}

}  // namespace
}  // namespace talmo
