/*
 * Feeds hand-written JSON texts to `parse_post_message`, which returns the whole message or an
 * error, and to `serve_post_message`, which hands it on through callbacks. In serving, the key
 * goes to `genuine`, then the envelope to `judge`, and only a message let through has its options
 * and needed payload read before `route` gets it. The callbacks record what reached them, so a
 * test can tell a silent drop, a refusal sent to the page, a reported error and a routed request
 * apart. The later serving tests share `serve` and `message`; the last test compares the parser
 * with a plain JSON parse of the same text.
 */
#include "bridge/message_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/json.h"
#include "bridge/message_envelope.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

// Parsed as it stands by some tests and altered by others, so it must stay valid and hold each
// member they change. Its `error` id is the largest 32-bit unsigned value, which would show up as
// -1 if it were ever handled as signed.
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
  // Header lookup ignores case: the message spells this one `X-One`.
  EXPECT_EQ(m->headers.get("x-one"), "1");
  EXPECT_EQ(m->headers.get("Shell-Channel-Id"), "7");
  EXPECT_TRUE(m->custom_protocol_ipc_blocked);
  EXPECT_EQ(m->invoke_key, "key");

  // The options may be left out altogether, and a member of unknown name, here `x`, is ignored
  // rather than refused.
  Result<ParsedMessage> bare = parse_post_message(
      R"({"cmd":"c","callback":0,"error":0,"payload":null,"__SHELL_INVOKE_KEY__":"k","x":1})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_TRUE(bare->headers.empty());
  EXPECT_FALSE(bare->custom_protocol_ipc_blocked);

  // Of two members with one name the last counts, as when reading the whole text.
  Result<ParsedMessage> twice =
      parse_post_message(R"({"cmd":1,"callback":0,"error":0,"payload":1,"cmd":"c","payload":null,)"
                         R"("__SHELL_INVOKE_KEY__":"k","options":{"headers":[]},"options":null})");
  // The first `cmd` is a number and the first `options` holds a header list of the wrong type.
  // Either would fail if it were checked before the later member replaced it.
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
  // A repeated `options` replaces the earlier one whole; the two are not merged. In the fifth case
  // the flag is set only in the first object, so it reads false. In the sixth the order is turned
  // round and it reads true.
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
  // The ids are 32-bit unsigned integers: 4294967296 is one above the largest, -1 is below the
  // range, and 1.0 is refused for being written as a fraction although its value is whole. The
  // last header case gives its length, 25, because a string built from the bare literal would end
  // at the NUL inside it.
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
    // Parsed afresh for each case, so that one case's change does not carry over into the next.
    nlohmann::json message = nlohmann::json::parse(kValidMessage);
    if (c.value)
      message[c.member] = nlohmann::json::parse(*c.value);
    else
      message.erase(c.member);
    Result<ParsedMessage> m = parse_post_message(message.dump());
    // Stops the test if the parse succeeded, since the error read below exists only on failure.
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
  // A member name without a value is not JSON. The error must equal the one `check_json` gives for
  // that value's text alone, so it does not depend on where in the message the value stood.
  ASSERT_FALSE(overridden);
  EXPECT_EQ(overridden.error().message, check_json(R"({"a"})").error().message);
}

TEST(PostMessageServe, ReportsDropsOrDispatches) {
  std::vector<std::string> scripts;
  std::vector<BridgeRequest> dispatched;
  std::vector<Responder> responders;
  auto run = [&](std::string s) { scripts.push_back(std::move(s)); };
  // `genuine` and `diagnostic` are left unset here. With no `genuine`, a message is judged and
  // routed whatever its key.
  MessageSteps dispatch;
  dispatch.judge = [](const BridgeRequest&) { return Verdict{}; };
  dispatch.route = [&](BridgeRequest r, Responder responder) {
    dispatched.push_back(std::move(r));
    responders.push_back(std::move(responder));
  };

  // `callback`, `error` and `payload` are missing too, but the wrong type of `cmd` is what gets
  // reported.
  serve_post_message(R"({"cmd":1,"__SHELL_INVOKE_KEY__":"k"})", "https://service.example/", run,
                     dispatch);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("[3,\"invalid type for `cmd`")) << scripts[0];
  EXPECT_TRUE(dispatched.empty());

  scripts.clear();
  // The message itself is valid, so the drop comes from the page URL alone, and nothing is
  // reported to the page.
  serve_post_message(kValidMessage, "not a url", run, dispatch);
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(dispatched.empty());

  serve_post_message(kValidMessage, "https://service.example/page", run, dispatch);
  ASSERT_EQ(dispatched.size(), 1u);
  const BridgeRequest& r = dispatched[0];
  EXPECT_EQ(r.command, "plugin:app|version");
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.url.href().rfind("https://service.example/page", 0), 0u);
  EXPECT_EQ(std::get<JsonBody>(r.body).value(), nlohmann::json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(r.headers.get("X-One"), "1");
  EXPECT_EQ(r.invoke_key, "key");
  // Only the first answer reaches the page; the second is ignored, hence the single script. That
  // script carries the message's `error` id, 4294967295, and not its `callback` id, because the
  // answer is an error.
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
  // The third case is let through without needing its body, so it is routed although its payload
  // is not JSON. The refusal is addressed to 2, the message's `error` id.
  const Case cases[] = {
      {{.kind = Verdict::Kind::Drop}, {}, false},
      {{.kind = Verdict::Kind::Refuse, .refusal = "no"}, {"[0,2,\"no\"]"}, false},
      {{.needs_body = false}, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> scripts;
    int routed = 0;
    MessageSteps steps;
    // The command and the key must already be filled in when the judgement is asked for.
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
  // A default verdict lets the message through and asks for its body, so the payload is read and
  // its error found before `route` could run.
  steps.judge = [](const BridgeRequest&) { return Verdict{}; };
  steps.route = [](BridgeRequest, Responder) { ADD_FAILURE() << "routed"; };
  serve_post_message(
      broken_payload, "https://service.example/", [&](std::string s) { scripts.push_back(s); },
      steps);
  EXPECT_EQ(scripts,
            std::vector<std::string>{console_error_call(check_json("[1,,2]").error().message)});
}

// What serving one message came to.
struct Served {
  std::vector<std::string> keys;  // as handed to `genuine`
  std::vector<std::string> scripts;
  // Counters rather than flags, so that a step run twice would show.
  int judged = 0, routed = 0;
  Headers headers;  // of the routed request
};

// Serves `text`, with "key" the only genuine key and `verdict` for what is judged.
Served serve(const std::string& text, Verdict verdict = {}) {
  Served served;
  MessageSteps steps;
  // Records the key before answering, so `keys` also shows how often it was asked and what an
  // unread key was passed as.
  steps.genuine = [&](std::string_view key) {
    served.keys.emplace_back(key);
    return key == "key";
  };
  steps.judge = [&](const BridgeRequest&) {
    ++served.judged;
    return verdict;
  };
  // The responder is dropped unanswered, so whatever lands in `scripts` came from serving and not
  // from a command's answer.
  steps.route = [&](BridgeRequest r, Responder) {
    ++served.routed;
    served.headers = r.headers;
  };
  // The callbacks write into a local by reference, and the result is returned straight after. The
  // tests therefore rely on each step having run by the time this call returns.
  serve_post_message(
      text, "https://service.example/", [&](std::string s) { served.scripts.push_back(s); }, steps);
  return served;
}

// `members` (each `"name":value`, comma-separated) with a genuine key, or `key`.
std::string message(const std::string& members, const std::string& key = R"("key")") {
  // `members` must not be empty or start with a comma. The key comes last, so it overrides one
  // given in `members`, which the repeated-key case below depends on.
  return "{" + members + R"(,"__SHELL_INVOKE_KEY__":)" + key + "}";
}

// Four members, five once `message` adds the key; the member limit cases count on this. The two
// ids differ, so a script shows which of them was used.
const std::string kRequest = R"("cmd":"c","callback":1,"error":2,"payload":null)";
// An array of a million ones.
const std::string kLargeArray = "[" + [] {
  // Grows to two million characters, two per round. The closing `1]` follows the last comma, since
  // JSON allows no trailing one.
  std::string ones;
  for (int i = 0; i < 1000000; ++i) ones += "1,";
  return ones;
}() + "1]";

// `count` members named 0, 1, ... with the value 0.
std::string numbered_members(size_t count) {
  std::string members;
  // Each member brings its own leading comma, so the result can only follow other members: a count
  // of 2 gives `,"0":0,"1":0`.
  for (size_t i = 0; i < count; ++i) members += ",\"" + std::to_string(i) + "\":0";
  return members;
}

// A page without the key learns nothing and costs nothing: only the key is
// read, however large, odd or broken the rest is.
TEST(PostMessageServe, AWrongKeyIsDroppedWithNothingButItsKeyRead) {
  // Each of these would be reported in the page if its key were genuine, apart from the last,
  // which would be routed. The 200000 members are far over the member limit, yet the wrong key
  // still ends the message in silence.
  const std::string cases[] = {
      message(R"("cmd":)" + kLargeArray + R"(,"callback":1,"error":2,"payload":0)", R"("wrong")"),
      message(R"("cmd":[1,,2],"callback":{},"payload":nul)", R"("wrong")"),
      message(kRequest + R"(,"options":{"headers":{"bad name":[1,,]}})", R"("wrong")"),
      message(kRequest + numbered_members(200000), R"("wrong")"),
      message(R"("cmd":"c")", R"("wrong")"),
      message(kRequest + R"(,"__SHELL_INVOKE_KEY__":"key")", R"("wrong")"),  // the last counts
  };
  for (const std::string& text : cases) {
    Served served = serve(text);
    EXPECT_EQ(served.keys, std::vector<std::string>{"wrong"}) << text.substr(0, 80);
    // The streamed `scripts[0]` is evaluated only when the check fails, so an empty list is not
    // indexed.
    EXPECT_TRUE(served.scripts.empty()) << served.scripts[0];
    EXPECT_EQ(served.judged + served.routed, 0);
  }
  // A key too long to be one is never read; one written with escapes is.
  EXPECT_EQ(serve(message(kRequest, "\"" + std::string(200, 'k') + "\"")).keys,
            std::vector<std::string>{""});
  EXPECT_EQ(serve(message(kRequest, R"("k\u0065y")")).routed, 1);
}

TEST(PostMessageServe, EnvelopeLimitsAndTypesAreReportedInThePage) {
  const size_t cap = MessageEnvelope::kMaxMembers;
  struct Case {
    std::string text;
    std::optional<std::string> error;  // the console.error text; nullopt: routed
  };
  // With five members from `kRequest` and the key, adding 27 reaches 32 exactly and passes, while
  // 28 makes 33 and fails. The `cmd` limit counts the quotes: 4094 letters and two quotes make
  // 4096 bytes and pass, one more letter does not. An oversized array is reported for its type
  // rather than its length, and a `cmd` that is not JSON for its syntax rather than its type.
  const Case cases[] = {
      {message(kRequest + numbered_members(cap - 5)), std::nullopt},
      {message(kRequest + numbered_members(cap - 4)),
       "invalid length: a message has more than 32 members"},
      // Before anything else: even a missing key comes second.
      {"{" + kRequest + numbered_members(cap) + "}",
       "invalid length: a message has more than 32 members"},
      {message(R"("cmd":")" + std::string(MessageEnvelope::kMaxCmdText - 2, 'c') +
               R"(","callback":1,"error":2,"payload":null)"),
       std::nullopt},
      {message(R"("cmd":")" + std::string(MessageEnvelope::kMaxCmdText - 1, 'c') +
               R"(","callback":1,"error":2,"payload":null)"),
       "invalid length for `cmd`: longer than 4096 bytes"},
      {message(R"("cmd":)" + kLargeArray + R"(,"callback":1,"error":2,"payload":0)"),
       "invalid type for `cmd`: expected a string"},
      {message(R"("cmd":{"a":[}],"callback":1,"error":2,"payload":0)"),
       check_json(R"({"a":[}])").error().message},
      {message(kRequest, "[]"), "invalid type for `__SHELL_INVOKE_KEY__`: expected a string"},
      {message(kRequest + R"(,"options":{"headers":{"X-Pad":")" +
               std::string(MessageEnvelope::kMaxOptionsText, 'x') + R"("}})"),
       "invalid length for `options`: longer than 16384 bytes"},
  };
  for (const Case& c : cases) {
    Served served = serve(c.text);
    EXPECT_EQ(served.routed, c.error ? 0 : 1) << c.text.substr(0, 80);
    if (c.error) {
      EXPECT_EQ(served.scripts, std::vector<std::string>{console_error_call(*c.error)});
    }
  }
}

// The options are read only for a request that is let through; a refused
// one is refused whatever they hold.
TEST(PostMessageServe, OptionsAreReadOnlyForARoutedRequest) {
  // Both options are wrong, the header by its name and the flag by its type, so reading them could
  // not succeed. When they are read, the header is the one reported.
  const std::string text =
      message(kRequest + R"(,"options":{"headers":{"bad name":"x"},"customProtocolIpcBlocked":1})");
  Served refused = serve(text, {.kind = Verdict::Kind::Refuse, .refusal = "no"});
  EXPECT_EQ(refused.scripts, std::vector<std::string>{"[0,2,\"no\"]"});
  Served routed = serve(text);
  EXPECT_EQ(routed.routed, 0);
  EXPECT_EQ(routed.scripts,
            std::vector<std::string>{console_error_call("invalid header `bad name` `x`")});

  // The counterpart: valid options do reach the routed request.
  Served with_headers = serve(message(kRequest + R"(,"options":{"headers":{"X-A":"1"}})"));
  EXPECT_EQ(with_headers.headers.get("X-A"), "1");
}

TEST(PostMessageServe, ATextOverTheCapIsDroppedWithOneLine) {
  std::string text = kValidMessage;
  // Inserted before the closing brace, so the text stays valid JSON and only its size can be the
  // reason for the drop. The padding alone is as long as the cap, so the whole is certain to
  // exceed it.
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
  // Must stop the test on failure, because the next check indexes the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("larger than the request size limit"), std::string::npos);
}

// The envelope reader must accept and refuse exactly what reading the whole
// text would, with the same member winning when a name repeats.
TEST(PostMessageEnvelope, AgreesWithReadingTheWholeText) {
  const std::string key = R"("__SHELL_INVOKE_KEY__":"k")";
  const std::string head = R"({"cmd":"c","callback":1,"error":2,)";
  const std::string bom = "\xEF\xBB\xBF";
  // The first texts put brackets and escaped quotes inside strings, where a scan for the payload's
  // end could stop too early; in `"\\"` the backslash is itself escaped, so the quote after it
  // does close the string. Others break a member that nothing uses, which must still fail the
  // whole message. `1e999` is well formed but too large for a double, and the JSON library refuses
  // it.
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
      head + R"("payload":)" + bom + "1," + key + "}",
      head + R"("payload":null,"x":)" + bom + "1," + key + "}",
      // A key too long to be one, judged unread, is still checked when read in full.
      head + R"("payload":null,"__SHELL_INVOKE_KEY__":")" + std::string(200, 'k') + "\x01\"}",
      head + R"("payload":null,"__SHELL_INVOKE_KEY__":")" + std::string(200, 'k') + "\"}",
      "[1]",
      "\"text\"",
      "",
      "{}",
      " { \"cmd\" : 1 } ",
  };
  for (const std::string& text : texts) {
    Result<ParsedMessage> envelope_way = parse_post_message(text);
    // The last argument turns exceptions off, so a text that is not JSON gives a discarded value
    // instead of throwing.
    auto whole = nlohmann::json::parse(text, nullptr, false);
    // Checking two members is enough, because each text here that has both also has the ids and a
    // key of the right types. A new text without one of those would need it checked here as well.
    const bool whole_ok = !whole.is_discarded() && whole.is_object() && whole.contains("cmd") &&
                          whole.contains("payload");
    EXPECT_EQ(bool(envelope_way), whole_ok) << text;
    // Tests both sides because the check above does not stop the loop, and indexing `whole` for a
    // missing member would insert a null.
    if (envelope_way && whole_ok) {
      EXPECT_EQ(envelope_way->payload, whole["payload"]) << text;
    }
  }
}

}  // namespace
}  // namespace talmo
