// A page request's whole path through the bridge, on both transports: what
// is answered at once, what is judged before its body is read, what reaches
// a command group, and how it is answered.
#include "bridge/page_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/json.h"
#include "bridge/message_envelope.h"
#include "bridge/message_transport.h"
#include "bridge/page_calls.h"
#include "bridge/scheme_transport.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;

constexpr const char* kKey = "0123456789abcdefghij";
// Granted to local pages in "main"; its group keeps every request unanswered.
constexpr const char* kCommand = "plugin:test|echo";
constexpr const char* kLocalFrame = "app://localhost/index.html";

const CapabilitySet& caps() {
  static const CapabilitySet set = [] {
    CapabilitySet granted;
    if (!granted.allow_local(kCommand, "main")) std::abort();
    return granted;
  }();
  return set;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text(const platform::ResponseBody& body) {
  return std::string(platform::body_text(body));
}

void expect_cors(const SchemeResponse& response) {
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response.headers.get("Access-Control-Expose-Headers"), "Shell-Response");
}

// A bridge over a fake page host whose groups hold what they are given.
class Bridge : public ::testing::Test {
 protected:
  Bridge() { host.navigate("main"); }

  struct Sent {
    std::shared_ptr<std::vector<SchemeResponse>> replies =
        std::make_shared<std::vector<SchemeResponse>>();
    std::shared_ptr<std::optional<size_t>> body_limit =
        std::make_shared<std::optional<size_t>>();  // set when the body was asked for
  };

  static SchemeRequest scheme_request(std::string_view origin = "app://localhost") {
    SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/plugin%3Atest%7Cecho";
    r.headers.append("Content-Type", "application/json");
    r.headers.append("Shell-Invoke-Key", kKey);
    r.headers.append("Origin", std::string(origin));
    r.headers.append("Shell-Callback", "17");
    r.headers.append("Shell-Error", "4294967295");
    return r;
  }

  Sent send_scheme(SchemeRequest request, Bytes body = bytes_of(R"({"a":1})"),
                   const std::string& label = "main") {
    Sent sent;
    request.document = host.document("main");
    request.read_body = [limit = sent.body_limit,
                         reader = platform::body_in_memory(std::move(body))](
                            size_t max, platform::BodyDone done) {
      *limit = max;
      reader(max, std::move(done));
    };
    bridge.handle_scheme(label, std::move(request), [replies = sent.replies](SchemeResponse r) {
      replies->push_back(std::move(r));
    });
    return sent;
  }

  void send_message(const std::string& message, const char* frame = kLocalFrame) {
    bridge.handle_message("main", host.document("main"), message, frame);
  }

  // What the page was called with since the last clear().
  std::vector<std::string> calls() const { return host.scripts_for("main"); }

  testing::FakePageHost host;
  std::vector<std::string> groups;  // of the routed requests
  std::vector<BridgeRequest> routed;
  std::vector<Responder> responders;
  PageBridge bridge{host, caps(), kKey,
                    [this](const std::string& group, BridgeRequest& request,
                           const Responder& responder) -> std::optional<bool> {
                      groups.push_back(group);
                      routed.push_back(request);
                      responders.push_back(responder);
                      return true;
                    }};
};

// `members` (each `"name":value`, comma-separated) and an invoke key.
std::string message(const std::string& members,
                    const std::string& key = std::string("\"") + kKey + "\"") {
  return "{" + members + R"(,"__SHELL_INVOKE_KEY__":)" + key + "}";
}

const std::string kRequest =
    std::string(R"("cmd":")") + kCommand + R"(","callback":1,"error":2,"payload":null)";
const std::string kWrongKey = R"("fedcba9876543210fedc")";

// An array of a million ones.
const std::string kLargeArray = "[" + [] {
  std::string ones;
  for (int i = 0; i < 1000000; ++i) ones += "1,";
  return ones;
}() + "1]";

// `count` members named 0, 1, ... with the value 0.
std::string numbered_members(size_t count) {
  std::string members;
  for (size_t i = 0; i < count; ++i) members += ",\"" + std::to_string(i) + "\":0";
  return members;
}

// ---- The ipc scheme ----

TEST_F(Bridge, SchemeAnswersWithoutRouting) {
  struct Case {
    std::string method;
    std::string label;
    bool parsable;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "main", true, 405, "only POST and OPTIONS are allowed"},
      {"post", "main", true, 405, "only POST and OPTIONS are allowed"},
      {"POST", "gone", true, 500, "failed to acquire webview reference"},
      {"POST", "main", false, 500, "missing Origin header"},
  };
  for (const Case& c : cases) {
    SchemeRequest r = scheme_request();
    r.method = c.method;
    if (!c.parsable) r.headers = Headers();
    if (!c.parsable) r.headers.append("Shell-Invoke-Key", kKey);
    Sent sent = send_scheme(r, bytes_of("{}"), c.label);
    ASSERT_EQ(sent.replies->size(), 1u) << c.method;
    const SchemeResponse& reply = sent.replies->front();
    EXPECT_FALSE(*sent.body_limit);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(text(reply.body), c.body);
    EXPECT_EQ(reply.headers.get("Content-Type"), "text/plain");
    EXPECT_FALSE(reply.headers.contains("Shell-Response"));
    expect_cors(reply);
  }
  EXPECT_TRUE(routed.empty());

  SchemeRequest preflight = scheme_request();
  preflight.method = "OPTIONS";
  Sent sent = send_scheme(preflight);
  ASSERT_EQ(sent.replies->size(), 1u);
  EXPECT_EQ(sent.replies->front().status, 200);
  EXPECT_TRUE(text(sent.replies->front().body).empty());
  EXPECT_EQ(sent.replies->front().headers.get("Access-Control-Allow-Headers"), "*");
  expect_cors(sent.replies->front());
}

// What is settled from the headers never reads the body, even an unreadable one.
TEST_F(Bridge, SchemeRequestsDroppedOrRefusedNeverHaveTheirBodyRead) {
  const Bytes unreadable = bytes_of("{not json");

  // Dropped: ended at once as a failed load, holding nothing.
  SchemeRequest wrong_key = scheme_request();
  wrong_key.headers.set("Shell-Invoke-Key", "fedcba9876543210fedc");
  Sent dropped = send_scheme(wrong_key, unreadable);
  ASSERT_EQ(dropped.replies->size(), 1u);
  EXPECT_TRUE(dropped.replies->front().network_failure);
  EXPECT_FALSE(*dropped.body_limit);

  // Refused: a remote page may not run the command.
  Sent refused = send_scheme(scheme_request("https://service.example"), unreadable);
  ASSERT_EQ(refused.replies->size(), 1u);
  EXPECT_EQ(refused.replies->front().status, 200);
  EXPECT_EQ(refused.replies->front().headers.get("Shell-Response"), "error");
  EXPECT_EQ(text(refused.replies->front().body),
            std::string("\"Command ") + kCommand + " not allowed by ACL\"");
  EXPECT_FALSE(*refused.body_limit);
  EXPECT_TRUE(routed.empty());

  // The channel fetch reads nothing of its body, from any page.
  SchemeRequest fetch = scheme_request("https://service.example");
  fetch.url = "ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch";
  Sent bodiless = send_scheme(fetch, unreadable);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(groups[0], "__SHELL_CHANNEL__");
  EXPECT_FALSE(*bodiless.body_limit);
  EXPECT_EQ(std::get<JsonBody>(routed[0].body).value(), nlohmann::json::object());

  // A header failure comes before the judgement: answered, not dropped.
  SchemeRequest bad_key = scheme_request();
  bad_key.headers.set("Shell-Invoke-Key", "\x01");
  Sent bad = send_scheme(bad_key);
  ASSERT_EQ(bad.replies->size(), 1u);
  EXPECT_EQ(bad.replies->front().status, 500);
}

TEST_F(Bridge, SchemeBodyIsReadUpToTheCapAndNoFurther) {
  Sent json = send_scheme(scheme_request());
  EXPECT_EQ(*json.body_limit, kMaxRequestBytes);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(std::get<JsonBody>(routed[0].body).value(), nlohmann::json({{"a", 1}}));

  SchemeRequest r = scheme_request();
  r.headers.set("Content-Type", "application/octet-stream");
  Sent over = send_scheme(r, Bytes(kMaxRequestBytes + 1, 7));
  EXPECT_EQ(routed.size(), 1u);
  ASSERT_EQ(over.replies->size(), 1u);
  EXPECT_EQ(over.replies->front().status, 500);
  EXPECT_EQ(text(over.replies->front().body),
            "the request body is larger than the limit of 32 MiB");
  EXPECT_EQ(over.replies->front().headers.get("Content-Type"), "text/plain");
  expect_cors(over.replies->front());

  send_scheme(r, Bytes(kMaxRequestBytes, 7));
  ASSERT_EQ(routed.size(), 2u);
  EXPECT_EQ(std::get<SharedBytes>(routed[1].body)->size(), kMaxRequestBytes);
}

TEST_F(Bridge, SchemeRequestIsAnsweredOnceThroughItsResponse) {
  struct Case {
    BridgeResponse response;
    std::string content_type, body, shell_response;
  };
  const Case cases[] = {
      {BridgeResponse::ok_json(R"({"x":[1]})"), "application/json", R"({"x":[1]})", "ok"},
      {BridgeResponse::ok_bytes({0, 255}), "application/octet-stream", std::string("\0\xff", 2),
       "ok"},
      {BridgeResponse::error_text("refused"), "application/json", "\"refused\"", "error"},
  };
  for (const Case& c : cases) {
    Sent sent = send_scheme(scheme_request());
    ASSERT_FALSE(responders.empty());
    EXPECT_TRUE(sent.replies->empty());
    responders.back().respond(c.response);
    responders.back().respond(BridgeResponse::ok(nullptr));
    ASSERT_EQ(sent.replies->size(), 1u);
    const SchemeResponse& reply = sent.replies->front();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.get("Content-Type"), c.content_type);
    EXPECT_EQ(reply.headers.get("Shell-Response"), c.shell_response);
    EXPECT_EQ(text(reply.body), c.body);
    expect_cors(reply);
  }
  EXPECT_TRUE(calls().empty());
}

// ---- Resends ----

// A fetch cut off while its command runs is sent again by postMessage: the
// command runs once, and its answer goes both ways.
TEST_F(Bridge, AResendOfARunningSchemeRequestTakesItsAnswer) {
  SchemeRequest request = scheme_request();
  request.headers.set("Shell-Callback", "1");
  request.headers.set("Shell-Error", "2");
  Sent sent = send_scheme(request);
  ASSERT_EQ(routed.size(), 1u);

  const std::string resend = message(kRequest);
  send_message(resend);
  EXPECT_EQ(routed.size(), 1u);
  EXPECT_TRUE(calls().empty());

  responders[0].respond(BridgeResponse::ok_json("7"));
  EXPECT_EQ(sent.replies->size(), 1u);
  EXPECT_EQ(calls(), std::vector<std::string>{response_call(BridgeResponse::ok_json("7"), 1, 2)});

  // Answered: the same ids again are a request of their own.
  send_message(resend);
  EXPECT_EQ(routed.size(), 2u);
}

// ---- postMessage ----

TEST_F(Bridge, MessageReadsEveryFieldAndIsAnsweredOnceByAPageCall) {
  send_message(std::string(R"({"cmd":")") + kCommand +
                   R"(","callback":1,"error":4294967295,"payload":{"a":[1,2]},)"
                   R"("options":{"headers":{"X-One":"1","Shell-Channel-Id":"7"},)"
                   R"("customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":")" +
                   kKey + "\"}",
               "app://localhost/page");
  ASSERT_EQ(routed.size(), 1u);
  const BridgeRequest& r = routed[0];
  EXPECT_EQ(groups[0], "test");
  EXPECT_EQ(r.command, "echo");
  EXPECT_EQ(r.callback, 1u);
  EXPECT_EQ(r.error, 4294967295u);
  EXPECT_EQ(r.url.href(), "app://localhost/page");
  EXPECT_EQ(r.invoke_key, kKey);
  EXPECT_EQ(r.document, host.document("main"));
  EXPECT_EQ(std::get<JsonBody>(r.body).value(), nlohmann::json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(r.headers.get("x-one"), "1");
  EXPECT_EQ(r.headers.get("Shell-Channel-Id"), "7");
  responders[0].respond(BridgeResponse::error_text("denied"));
  responders[0].respond(BridgeResponse::ok(1));
  EXPECT_EQ(calls(), std::vector<std::string>{"[0,4294967295,\"denied\"]"});

  // A frame URL that does not parse drops the message.
  host.clear();
  send_message(message(kRequest), "not a url");
  EXPECT_EQ(routed.size(), 1u);
  EXPECT_TRUE(calls().empty());
}

// Spacing, escapes and repeated members read as reading the whole text would:
// the last of two members with one name counts.
TEST_F(Bridge, MessageMembersReadTheSameWrittenAnyWay) {
  struct Case {
    std::string members;
    std::string header;  // the X-A header routed; empty: none
  };
  const std::string head =
      R"("c\u006dd":")" + std::string(kCommand) + R"(","callback":0,"error":0,"payload":null)";
  const Case cases[] = {
      {R"("options":{"customProtocolIpcBlocked":true})", ""},
      {R"("options":{ "headers" : { "X-A" : "1" } })", "1"},
      {R"("options":{"headers":{"X-A":"1"}},"options":{"customProtocolIpcBlocked":false})", ""},
      {R"("options":{"headers":[]},"options":{"headers":{"X-A":"2"}})", "2"},
      {R"("opt\u0069ons":{"headers":{"X-A":"3"}})", "3"},
      {R"("cmd":1,"options":null)", ""},
  };
  for (const Case& c : cases) {
    routed.clear();
    send_message(message(c.members + "," + head));
    ASSERT_EQ(routed.size(), 1u) << c.members;
    EXPECT_EQ(routed[0].command, "echo");
    EXPECT_EQ(routed[0].headers.get("X-A").value_or(""), c.header) << c.members;
  }
}

TEST_F(Bridge, MalformedMessagesAreReportedInThePage) {
  // Each case replaces one member of a valid message (nullopt text: removes it).
  struct Case {
    std::string member;
    std::optional<std::string> value;
    std::string error;  // exact text, or empty when only a report is required
  };
  const Case cases[] = {
      {"cmd", std::nullopt, "missing field `cmd`"},
      {"cmd", "1", "invalid type for `cmd`: expected a string"},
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
  const nlohmann::json valid = {{"cmd", kCommand},    {"callback", 1},
                                {"error", 2},         {"payload", {1}},
                                {"options", nullptr}, {"__SHELL_INVOKE_KEY__", kKey}};
  for (const Case& c : cases) {
    host.clear();
    nlohmann::json text = valid;
    if (c.value)
      text[c.member] = nlohmann::json::parse(*c.value);
    else
      text.erase(c.member);
    send_message(text.dump());
    const std::vector<std::string> reported = calls();
    ASSERT_EQ(reported.size(), 1u) << c.member << " " << c.value.value_or("(removed)");
    EXPECT_TRUE(reported[0].starts_with("[3,")) << reported[0];
    if (!c.error.empty()) {
      EXPECT_EQ(reported[0], console_error_call(c.error));
    }
  }
  for (const char* text : {"", "[1]", "{\"cmd\":", "\"text\""}) {
    host.clear();
    send_message(text);
    EXPECT_EQ(calls().size(), 1u) << text;
  }
  // A member that a later one of its name overrides must still be JSON.
  host.clear();
  send_message(message(kRequest + R"(,"options":{"a"},"options":null)"));
  EXPECT_EQ(calls(),
            std::vector<std::string>{console_error_call(check_json(R"({"a"})").error().message)});
  EXPECT_TRUE(routed.empty());
}

// The judgement comes from the envelope: a dropped or refused message never
// has its payload read, so not even a broken payload is reported.
TEST_F(Bridge, MessagesAreJudgedBeforeTheirPayloadIsRead) {
  const std::string broken = R"("callback":1,"error":2,"payload":[1,,2])";
  struct Case {
    std::string text;
    const char* frame;
    std::vector<std::string> calls;
    size_t routed;
  };
  const Case cases[] = {
      {message(std::string(R"("cmd":")") + kCommand + "\"," + broken, kWrongKey),
       kLocalFrame,
       {},
       0},
      {message(std::string(R"("cmd":")") + kCommand + "\"," + broken),
       "https://service.example/",
       {std::string("[0,2,\"Command ") + kCommand + " not allowed by ACL\"]"},
       0},
      {message(R"("cmd":"plugin:__SHELL_CHANNEL__|fetch",)" + broken),
       "https://service.example/",
       {},
       1},
  };
  for (const Case& c : cases) {
    host.clear();
    routed.clear();
    send_message(c.text, c.frame);
    EXPECT_EQ(calls(), c.calls) << c.text;
    EXPECT_EQ(routed.size(), c.routed) << c.text;
  }
  // Let through, the broken payload is reported.
  host.clear();
  routed.clear();
  send_message(message(std::string(R"("cmd":")") + kCommand + "\"," + broken));
  EXPECT_TRUE(routed.empty());
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0], console_error_call(check_json("[1,,2]").error().message));
}

// A page without the key learns nothing and costs nothing: only the key is
// read, however large, odd or broken the rest is.
TEST_F(Bridge, AMessageWithAWrongKeyIsDroppedWithNothingButItsKeyRead) {
  const std::string cases[] = {
      message(R"("cmd":)" + kLargeArray + R"(,"callback":1,"error":2,"payload":0)", kWrongKey),
      message(R"("cmd":[1,,2],"callback":{},"payload":nul)", kWrongKey),
      message(kRequest + R"(,"options":{"headers":{"bad name":[1,,]}})", kWrongKey),
      message(kRequest + numbered_members(200000), kWrongKey),
      message(R"("cmd":"c")", kWrongKey),
      // The last key counts.
      message(kRequest + R"(,"__SHELL_INVOKE_KEY__":")" + kKey + "\"", kWrongKey),
      // One too long to be a key is not read.
      message(kRequest, "\"" + std::string(200, 'k') + "\""),
  };
  for (const std::string& text : cases) {
    send_message(text);
    EXPECT_TRUE(calls().empty()) << text.substr(0, 80);
    EXPECT_TRUE(routed.empty());
  }
  // One written with escapes is read.
  std::string escaped = "\"\\u0030" + std::string(kKey + 1) + "\"";
  send_message(message(kRequest, escaped));
  EXPECT_EQ(routed.size(), 1u);
}

TEST_F(Bridge, MessageLimitsAndTypesAreReportedInThePage) {
  const size_t cap = MessageEnvelope::kMaxMembers;
  auto with_cmd = [](const std::string& cmd) {
    return R"("cmd":)" + cmd + R"(,"callback":1,"error":2,"payload":null)";
  };
  struct Case {
    std::string text;
    std::optional<std::string> error;  // the console.error text; nullopt: routed
  };
  const Case cases[] = {
      {message(kRequest + numbered_members(cap - 5)), std::nullopt},
      {message(kRequest + numbered_members(cap - 4)),
       "invalid length: a message has more than 32 members"},
      // Before anything else: even a missing key comes second.
      {"{" + kRequest + numbered_members(cap) + "}",
       "invalid length: a message has more than 32 members"},
      {message(with_cmd("\"" + std::string(MessageEnvelope::kMaxCmdText - 2, 'c') + "\"")),
       "Command " + std::string(MessageEnvelope::kMaxCmdText - 2, 'c') + " not found"},
      {message(with_cmd("\"" + std::string(MessageEnvelope::kMaxCmdText - 1, 'c') + "\"")),
       "invalid length for `cmd`: longer than 4096 bytes"},
      {message(with_cmd(kLargeArray)), "invalid type for `cmd`: expected a string"},
      {message(with_cmd(R"({"a":[}])")), check_json(R"({"a":[}])").error().message},
      {message(kRequest, "[]"), "invalid type for `__SHELL_INVOKE_KEY__`: expected a string"},
      {message(kRequest + R"(,"options":{"headers":{"X-Pad":")" +
               std::string(MessageEnvelope::kMaxOptionsText, 'x') + R"("}})"),
       "invalid length for `options`: longer than 16384 bytes"},
  };
  for (const Case& c : cases) {
    host.clear();
    routed.clear();
    send_message(c.text);
    if (!c.error) {
      EXPECT_EQ(routed.size(), 1u) << c.text.substr(0, 80);
    } else if (c.error->starts_with("Command ")) {
      // A long name within the limit is read and judged as any other.
      EXPECT_EQ(calls(), std::vector<std::string>{"[0,2," + nlohmann::json(*c.error).dump() + "]"});
    } else {
      EXPECT_TRUE(routed.empty());
      EXPECT_EQ(calls(), std::vector<std::string>{console_error_call(*c.error)})
          << c.text.substr(0, 80);
    }
  }
}

// The options are read only for a request that is let through; a refused
// one is refused whatever they hold.
TEST_F(Bridge, MessageOptionsAreReadOnlyForARoutedRequest) {
  const std::string text =
      message(kRequest + R"(,"options":{"headers":{"bad name":"x"},"customProtocolIpcBlocked":1})");
  send_message(text, "https://service.example/");
  EXPECT_EQ(calls(), std::vector<std::string>{std::string("[0,2,\"Command ") + kCommand +
                                              " not allowed by ACL\"]"});
  host.clear();
  send_message(text);
  EXPECT_TRUE(routed.empty());
  EXPECT_EQ(calls(), std::vector<std::string>{console_error_call("invalid header `bad name` `x`")});
}

// The envelope reader accepts and refuses what reading the whole text does,
// with the same member winning when a name repeats.
TEST_F(Bridge, MessageEnvelopeAgreesWithReadingTheWholeText) {
  const std::string key = std::string(R"("__SHELL_INVOKE_KEY__":")") + kKey + "\"";
  const std::string head = std::string(R"({"cmd":")") + kCommand + R"(","callback":1,"error":2,)";
  const std::string bom = "\xEF\xBB\xBF";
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
      bom + head + R"("payload":null,)" + key + "}",
      head + R"("payload":18446744073709551616,)" + key + "}",
      "[1]",
      "\"text\"",
      "",
      "{}",
  };
  for (const std::string& text : texts) {
    routed.clear();
    send_message(text);
    Result<nlohmann::json> whole = read_json(text);
    const bool whole_ok = whole && whole->is_object() && whole->contains("payload");
    EXPECT_EQ(routed.size(), whole_ok ? 1u : 0u) << text;
    if (!routed.empty() && whole_ok) {
      EXPECT_EQ(std::get<JsonBody>(routed[0].body).value(), (*whole)["payload"]) << text;
    }
  }
}

// ---- Both transports ----

// What the reader does not take, whichever way it comes: an integer beyond 64
// bits and a leading byte order mark are refused with the reader's message;
// 64 bits are read exactly. Large payloads take the way of checking on
// arrival and reading later, and are refused alike.
TEST_F(Bridge, IntegersBeyond64BitsAndAByteOrderMarkAreRefusedOnBothTransports) {
  const std::string pad = R"(,"pad":")" + std::string(300u << 10, 'p') + "\"";
  struct Case {
    std::string payload;
    std::optional<nlohmann::json> value;  // nullopt: refused
  };
  const Case cases[] = {
      {R"({"n":18446744073709551615})", nlohmann::json{{"n", UINT64_MAX}}},
      {R"({"n":-9223372036854775808})", nlohmann::json{{"n", INT64_MIN}}},
      {R"({"n":18446744073709551616})", std::nullopt},
      {R"({"n":-9223372036854775809})", std::nullopt},
      {R"({"n":18446744073709552000})", std::nullopt},  // JSON.stringify(2 ** 64)
      {R"({"n":1.8446744073709552e19})", nlohmann::json{{"n", 18446744073709551616.0}}},
      {R"({"n":18446744073709551616)" + pad + "}", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"\xEF\xBB\xBF{\"a\":1" + pad + "}", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string shown = c.payload.substr(0, 40);
    const Result<nlohmann::json> read = read_json(c.payload);
    ASSERT_EQ(bool(read), bool(c.value)) << shown;
    if (c.value && c.payload.size() < 100) {
      EXPECT_EQ(*read, *c.value) << shown;
    }

    routed.clear();
    host.clear();
    Sent sent = send_scheme(scheme_request(), bytes_of(c.payload));
    if (c.value) {
      ASSERT_EQ(routed.size(), 1u) << shown;
      EXPECT_EQ(std::get<JsonBody>(routed[0].body).value(), *read) << shown;
    } else {
      ASSERT_EQ(sent.replies->size(), 1u) << shown;
      EXPECT_EQ(sent.replies->front().status, 500);
      EXPECT_EQ(text(sent.replies->front().body), read.error().message) << shown;
    }

    routed.clear();
    send_message(message(R"("cmd":")" + std::string(kCommand) +
                         R"(","callback":1,"error":2,"payload":)" + c.payload));
    if (c.value) {
      ASSERT_EQ(routed.size(), 1u) << shown;
      EXPECT_EQ(std::get<JsonBody>(routed[0].body).value(), *read) << shown;
    } else {
      EXPECT_TRUE(routed.empty()) << shown;
      ASSERT_EQ(calls().size(), 1u) << shown;
      EXPECT_TRUE(calls()[0].starts_with("[3,")) << calls()[0].substr(0, 80);
    }
  }
  // A whole message led by a byte order mark is no object to the reader.
  host.clear();
  send_message("\xEF\xBB\xBF" + message(kRequest));
  EXPECT_EQ(calls(), std::vector<std::string>{
                         console_error_call(read_json("\xEF\xBB\xBF{}").error().message)});
}

// Lines a page can provoke go to standard error: one per wrong key, on either
// transport, and one for a text over the cap; none names a key.
TEST_F(Bridge, WrongKeysAndOversizedTextsWriteOneLineEach) {
  SchemeRequest wrong = scheme_request();
  wrong.headers.set("Shell-Invoke-Key", "fedcba9876543210fedc");
  std::string oversized = message(kRequest);
  oversized.insert(oversized.size() - 1, ",\"pad\":\"" + std::string(kMaxRequestBytes, 'x') + "\"");
  ::testing::internal::CaptureStderr();
  send_scheme(wrong);
  send_message(message(kRequest, kWrongKey));
  send_message(oversized);
  bridge.handle_oversized_message("main");
  const std::string lines = ::testing::internal::GetCapturedStderr();
  const std::string key_line = std::string(kWrongKeyLine) + "\n";
  const std::string size_line = std::string(kMessageTooLargeLine) + "\n";
  EXPECT_EQ(lines, key_line + key_line + size_line + size_line);
  EXPECT_TRUE(routed.empty());
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace talmo
