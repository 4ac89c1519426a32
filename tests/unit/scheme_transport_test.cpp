#include "bridge/scheme_transport.h"

#include <gtest/gtest.h>

#include <string>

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
  const std::string body = R"({"a":1})";
  r.body.assign(body.begin(), body.end());
  return r;
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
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
      {{}, std::string(200, '[') + std::string(200, ']'), "JSON nesting deeper than 128 levels"},
      // A number past the double range is refused, not thrown out of the reader.
      {{}, R"({"a":1e999})", "number overflow parsing '1e999'"},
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
    if (!c.body.empty()) r.body.assign(c.body.begin(), c.body.end());
    Result<BridgeRequest> parsed = parse_scheme_request(r);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(SchemeRequestParse, UnreadableJsonFailsWithTheReadersMessage) {
  SchemeRequest r = valid_request();
  r.body = {'{', '"', 'a'};
  Result<BridgeRequest> parsed = parse_scheme_request(r);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().message.find("parse error"), std::string::npos);
  EXPECT_FALSE(parsed.error().message.starts_with("[json.exception"));
}

TEST(SchemeRequestParse, ReadsEveryField) {
  SchemeRequest r = valid_request();
  r.headers.append("X-Extra", "yes");
  Result<BridgeRequest> parsed = parse_scheme_request(r);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:event|listen");
  EXPECT_EQ(parsed->callback, 17u);
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->invoke_key, "k3y(]&");
  EXPECT_EQ(parsed->url.href().rfind("https://service.example", 0), 0u);
  EXPECT_EQ(std::get<nlohmann::json>(parsed->body), nlohmann::json({{"a", 1}}));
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
    r.body.assign(c.body.begin(), c.body.end());
    Result<BridgeRequest> parsed = parse_scheme_request(r);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->body, c.expected) << c.url;
  }
}

void expect_cors(const SchemeResponse& response) {
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response.headers.get("Access-Control-Expose-Headers"), "Shell-Response");
}

// Serves one request and returns the immediate answer (if any) and what was dispatched.
struct Served {
  std::optional<SchemeResponse> reply;
  std::optional<BridgeRequest> dispatched;
  Responder responder;
};

Served serve(const SchemeRequest& request, bool alive = true) {
  auto served = std::make_shared<Served>();
  serve_scheme_request(
      request, [served](SchemeResponse r) { served->reply = std::move(r); }, alive,
      [served](BridgeRequest req, Responder responder) {
        served->dispatched = std::move(req);
        served->responder = std::move(responder);
      });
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
  EXPECT_TRUE(served.reply->body.empty());
  EXPECT_EQ(served.reply->headers.get("Access-Control-Allow-Headers"), "*");
  expect_cors(*served.reply);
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
    serve_scheme_request(
        valid_request(), [replies](SchemeResponse r) { replies->push_back(std::move(r)); }, true,
        [&](BridgeRequest, Responder r) { responder = std::move(r); });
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
