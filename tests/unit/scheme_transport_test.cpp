#include "bridge/scheme_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/page_calls.h"

namespace talmo {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;

SchemeRequest valid_request() {
  SchemeRequest r;
  r.method = "POST";
  r.url = "ipc://localhost/plugin%3Aevent%7Clisten";
  r.headers.append("Content-Type", "application/json");
  r.headers.append("Shell-Invoke-Key", "k3y(]&");
  r.headers.append("Origin", "https://service.example");
  r.headers.append("Shell-Callback", "17");
  r.headers.append("Shell-Error", "4294967295");
  return r;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

const Bytes kValidBody = bytes_of(R"({"a":1})");

std::string text(const platform::ResponseBody& body) {
  return std::string(platform::body_text(body));
}

TEST(SchemeRequestParse, FailuresComeInOrderWithTheirTexts) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;  // nullopt: remove
    std::string body;
    std::string error;
  };
  const std::string missing_key = "missing Shell-Invoke-Key header";
  const Case cases[] = {
      // Content type first: even with every other header missing.
      {{{"Content-Type", "application"}, {"Shell-Invoke-Key", {}}}, "", "unknown content type"},
      {{{"Content-Type", "application/json;"}}, "", "unknown content type"},
      {{{"Content-Type", "text/plain; charset"}}, "", "unknown content type"},
      {{{"Shell-Invoke-Key", {}}, {"Origin", {}}}, "", missing_key},
      {{{"Shell-Invoke-Key", "k\xc3\xa9"}}, "", "Shell invoke key header value must be a string"},
      {{{"Origin", {}}, {"Shell-Callback", {}}}, "", "missing Origin header"},
      {{{"Origin", "https://a.example\x7f"}}, "", "Origin header value must be a string"},
      {{{"Origin", "null"}}, "", "Origin header is not a valid URL"},
      {{{"Origin", "/relative"}}, "", "Origin header is not a valid URL"},
      {{{"Shell-Callback", {}}, {"Shell-Error", {}}}, "", "missing Shell-Callback header"},
      {{{"Shell-Callback", "1\x80"}}, "", "Shell callback header value must be a string"},
      {{{"Shell-Callback", "4294967296"}},
       "",
       "Shell callback header value must be a numeric string"},
      {{{"Shell-Callback", "-1"}}, "", "Shell callback header value must be a numeric string"},
      {{{"Shell-Callback", "+1"}}, "", "Shell callback header value must be a numeric string"},
      {{{"Shell-Callback", ""}}, "", "Shell callback header value must be a numeric string"},
      {{{"Shell-Callback", "1 "}}, "", "Shell callback header value must be a numeric string"},
      {{{"Shell-Error", {}}}, "", "missing Shell-Error header"},
      {{{"Shell-Error", "\x01"}}, "", "Shell error header value must be a string"},
      {{{"Shell-Error", "0x1"}}, "", "Shell error header value must be a numeric string"},
      {{{"Content-Type", "text/plain"}}, "", "content type text/plain is not implemented"},
      {{{"Content-Type", "application/json; charset=utf-8"}},
       "",
       "content type application/json; charset=utf-8 is not implemented"},
      // The reader's own messages.
      {{},
       std::string(200, '[') + std::string(200, ']'),
       "The JSON document was too deep (too many nested objects and arrays)"},
      {{}, R"({"a":1e999})", "Problem while parsing a number"},
  };
  for (const Case& c : cases) {
    SchemeRequest r = valid_request();
    for (const auto& [name, value] : c.headers) {
      if (value) {
        r.headers.set(name, *value);
      } else {
        Headers kept;
        for (const auto& [n, v] : r.headers.fields())
          if (n != name) kept.append(n, v);
        r.headers = kept;
      }
    }
    Result<BridgeRequest> parsed =
        parse_scheme_request(r, c.body.empty() ? kValidBody : bytes_of(c.body));
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(SchemeRequestParse, ReadsEveryField) {
  SchemeRequest r = valid_request();
  r.headers.append("X-Extra", "yes");
  Result<BridgeRequest> parsed = parse_scheme_request(r, kValidBody);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:event|listen");
  EXPECT_EQ(parsed->callback, 17u);
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->invoke_key, "k3y(]&");
  EXPECT_EQ(parsed->url.href().rfind("https://service.example", 0), 0u);
  EXPECT_EQ(std::get<JsonBody>(parsed->body).value(), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(parsed->headers.fields(), r.headers.fields());
}

TEST(SchemeRequestParse, CommandAndBodyForms) {
  struct Case {
    std::string url;
    std::optional<std::string> content_type;  // nullopt: no header
    std::string body;
    std::string command;
    Body expected;
  };
  const Case cases[] = {
      {"ipc://localhost/a%7Cb%3Ac?q=1#f", "application/json", "", "a|b:c",
       nlohmann::json::object()},
      {"ipc://localhost/bad%FFname", "application/json", "null", "bad\xef\xbf\xbdname",
       nlohmann::json(nullptr)},
      {"ipc://localhost/raw", "application/octet-stream", "a,b", "raw", Bytes{'a', ',', 'b'}},
      // Absent or unreadable as text: read as bytes.
      {"ipc://localhost/raw", std::nullopt, "[1]", "raw", Bytes{'[', '1', ']'}},
      {"ipc://localhost/raw", "application/json\xff", "[1]", "raw", Bytes{'[', '1', ']'}},
  };
  for (const Case& c : cases) {
    SchemeRequest r = valid_request();
    r.url = c.url;
    Headers kept;
    for (const auto& [n, v] : r.headers.fields())
      if (n != "Content-Type") kept.append(n, v);
    if (c.content_type) kept.append("Content-Type", *c.content_type);
    r.headers = kept;
    Result<BridgeRequest> parsed = parse_scheme_request(r, bytes_of(c.body));
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->body, c.expected) << c.url;
  }
}

// A command answering with the bytes it was given shares them, by either transport.
TEST(SchemeRequestParse, BytesAnsweredAsSentAreSharedNotCopied) {
  Result<Body> body = parse_scheme_body("application/octet-stream", Bytes(300, 7));
  ASSERT_TRUE(body);
  const SharedBytes& bytes = std::get<SharedBytes>(*body);
  const BridgeResponse answer = BridgeResponse::ok_payload(bytes);
  EXPECT_EQ(platform::body_text(scheme_response(answer).body).data(),
            reinterpret_cast<const char*>(bytes->data()));
  EXPECT_EQ(response_call(answer, 1, 2), response_call(BridgeResponse::ok_bytes(*bytes), 1, 2));
}

void expect_cors(const SchemeResponse& response) {
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response.headers.get("Access-Control-Expose-Headers"), "Shell-Response");
}

// Serves one request and returns the immediate answer (if any), what was
// routed, and what the steps saw.
struct Served {
  std::optional<SchemeResponse> reply;
  std::optional<BridgeRequest> dispatched;
  Responder responder;
  int judged = 0;
  std::optional<size_t> body_limit;  // set when the body was asked for
};

Served serve(SchemeRequest request, bool alive = true, Verdict verdict = {},
             Bytes body = kValidBody) {
  auto served = std::make_shared<Served>();
  request.read_body = [served, reader = platform::body_in_memory(std::move(body))](
                          size_t limit, platform::BodyDone done) {
    served->body_limit = limit;
    reader(limit, std::move(done));
  };
  BridgeSteps steps;
  steps.judge = [served, verdict](const BridgeRequest&) {
    ++served->judged;
    return verdict;
  };
  steps.route = [served](BridgeRequest req, Responder responder) {
    served->dispatched = std::move(req);
    served->responder = std::move(responder);
  };
  // Weak: the kept responder holds this reply, which must not keep `served` alive in turn.
  std::weak_ptr<Served> weak = served;
  serve_scheme_request(
      std::move(request),
      [weak](SchemeResponse r) {
        if (auto s = weak.lock()) s->reply = std::move(r);
      },
      alive, steps);
  return *served;
}

TEST(SchemeServe, AnswersWithoutDispatching) {
  struct Case {
    std::string method;
    bool alive;
    bool parsable;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", true, true, 405, "only POST and OPTIONS are allowed"},
      {"post", true, true, 405, "only POST and OPTIONS are allowed"},
      {"POST", false, true, 500, "failed to acquire webview reference"},
      {"POST", true, false, 500, "missing Origin header"},
  };
  for (const Case& c : cases) {
    SchemeRequest r = valid_request();
    r.method = c.method;
    if (!c.parsable)
      r.headers = [&] {
        Headers h;
        for (const auto& [n, v] : r.headers.fields())
          if (n != "Origin") h.append(n, v);
        return h;
      }();
    Served served = serve(r, c.alive);
    ASSERT_TRUE(served.reply) << c.method;
    EXPECT_FALSE(served.dispatched);
    EXPECT_FALSE(served.body_limit);
    EXPECT_EQ(served.reply->status, c.status);
    EXPECT_EQ(text(served.reply->body), c.body);
    EXPECT_EQ(served.reply->headers.get("Content-Type"), "text/plain");
    EXPECT_FALSE(served.reply->headers.contains("Shell-Response"));
    expect_cors(*served.reply);
  }

  SchemeRequest preflight = valid_request();
  preflight.method = "OPTIONS";
  Served served = serve(preflight);
  ASSERT_TRUE(served.reply);
  EXPECT_EQ(served.reply->status, 200);
  EXPECT_TRUE(text(served.reply->body).empty());
  EXPECT_EQ(served.reply->headers.get("Access-Control-Allow-Headers"), "*");
  expect_cors(*served.reply);
}

// What is settled from the headers never reads the body, even an unreadable one.
TEST(SchemeServe, DroppedAndRefusedRequestsNeverHaveTheirBodyRead) {
  const Bytes unreadable = bytes_of("{not json");

  // Dropped: ended at once as a failed load, holding nothing.
  Served dropped = serve(valid_request(), true, {.kind = Verdict::Kind::Drop}, unreadable);
  ASSERT_TRUE(dropped.reply);
  EXPECT_TRUE(dropped.reply->network_failure);
  EXPECT_FALSE(dropped.body_limit);
  EXPECT_FALSE(dropped.dispatched);

  Served refused =
      serve(valid_request(), true, {.kind = Verdict::Kind::Refuse, .refusal = "no"}, unreadable);
  ASSERT_TRUE(refused.reply);
  EXPECT_EQ(refused.reply->status, 200);
  EXPECT_EQ(refused.reply->headers.get("Shell-Response"), "error");
  EXPECT_EQ(text(refused.reply->body), "\"no\"");
  EXPECT_FALSE(refused.body_limit);

  Served bodiless = serve(valid_request(), true, {.needs_body = false}, unreadable);
  ASSERT_TRUE(bodiless.dispatched);
  EXPECT_FALSE(bodiless.body_limit);
  EXPECT_EQ(std::get<JsonBody>(bodiless.dispatched->body).value(), nlohmann::json::object());

  // A header failure comes before the judgement.
  SchemeRequest no_key = valid_request();
  no_key.headers.set("Shell-Invoke-Key", "\x01");
  Served bad = serve(no_key, true, {.kind = Verdict::Kind::Drop});
  EXPECT_EQ(bad.judged, 0);
  ASSERT_TRUE(bad.reply);
  EXPECT_EQ(bad.reply->status, 500);
}

TEST(SchemeServe, ARoutedBodyIsReadUpToTheCapAndNoFurther) {
  Served routed = serve(valid_request());
  EXPECT_EQ(routed.body_limit, kMaxRequestBytes);
  ASSERT_TRUE(routed.dispatched);
  EXPECT_EQ(std::get<JsonBody>(routed.dispatched->body).value(), nlohmann::json({{"a", 1}}));

  SchemeRequest r = valid_request();
  r.headers.set("Content-Type", "application/octet-stream");
  Served over = serve(r, true, {}, Bytes(kMaxRequestBytes + 1, 7));
  EXPECT_FALSE(over.dispatched);
  ASSERT_TRUE(over.reply);
  EXPECT_EQ(over.reply->status, 500);
  EXPECT_EQ(text(over.reply->body), "the request body is larger than the limit of 32 MiB");
  EXPECT_EQ(over.reply->headers.get("Content-Type"), "text/plain");
  expect_cors(*over.reply);

  Served at_cap = serve(r, true, {}, Bytes(kMaxRequestBytes, 7));
  ASSERT_TRUE(at_cap.dispatched);
  EXPECT_EQ(std::get<SharedBytes>(at_cap.dispatched->body)->size(), kMaxRequestBytes);
}

TEST(SchemeServe, DispatchedRequestIsAnsweredOnceThroughTheResponder) {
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
    auto replies = std::make_shared<std::vector<SchemeResponse>>();
    std::optional<Responder> responder;
    SchemeRequest request = valid_request();
    request.read_body = platform::body_in_memory(kValidBody);
    BridgeSteps steps;
    steps.judge = [](const BridgeRequest&) { return Verdict{}; };
    steps.route = [&](BridgeRequest, Responder r) { responder = std::move(r); };
    serve_scheme_request(
        std::move(request), [replies](SchemeResponse r) { replies->push_back(std::move(r)); }, true,
        steps);
    ASSERT_TRUE(responder);
    EXPECT_TRUE(replies->empty());
    responder->respond(c.response);
    responder->respond(BridgeResponse::ok(nullptr));
    ASSERT_EQ(replies->size(), 1u);
    const SchemeResponse& reply = replies->front();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.get("Content-Type"), c.content_type);
    EXPECT_EQ(reply.headers.get("Shell-Response"), c.shell_response);
    EXPECT_EQ(text(reply.body), c.body);
    expect_cors(reply);
  }
}

}  // namespace
}  // namespace talmo
