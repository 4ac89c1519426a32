/*
 * Checks how a request on the page's custom scheme is read into a BridgeRequest, and that bytes
 * sent back as an answer are not copied. Most tests start from valid_request(), which parses as it
 * stands, then alter headers, URL or body, so that a result can be put down to that change. The
 * failure table also fixes the exact error texts and which fault is reported when several are
 * present.
 */
#include "bridge/scheme_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/page_calls.h"

namespace talmo {
namespace {

using platform::SchemeRequest;

// The path is percent-encoded: %3A is a colon and %7C a bar, so the command reads
// plugin:event|listen. The error id is the largest 32-bit value, which keeps the upper end of the
// accepted range covered.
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

TEST(SchemeRequestParse, FailuresComeInOrderWithTheirTexts) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;  // nullopt: remove
    // Empty stands for kValidBody, so this table cannot express an empty body; CommandAndBodyForms
    // covers that one.
    std::string body;
    std::string error;
  };
  const std::string missing_key = "missing Shell-Invoke-Key header";
  // Rows with two faults pin the order of the checks: with Origin and Shell-Callback both gone,
  // the error names Origin. Control and non-ASCII bytes fail as "must be a string" before the
  // value is looked at. Ids are plain digits within 32 bits: 4294967296 is one too many, and a
  // sign, a trailing space or an empty value is refused as well.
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
        // Removal copies the other fields over in their order. The name is compared exactly, so a
        // case must spell it as valid_request() does.
        Headers kept;
        for (const auto& [n, v] : r.headers.fields())
          if (n != name) kept.append(n, v);
        r.headers = kept;
      }
    }
    Result<BridgeRequest> parsed =
        parse_scheme_request(r, c.body.empty() ? kValidBody : bytes_of(c.body));
    // An ASSERT, because a request that parsed has no error to read on the next line; it ends the
    // whole table at that row.
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(SchemeRequestParse, ReadsEveryField) {
  SchemeRequest r = valid_request();
  // A header the parser has no use for must neither fail the request nor get lost: the last check
  // compares the full field list.
  r.headers.append("X-Extra", "yes");
  Result<BridgeRequest> parsed = parse_scheme_request(r, kValidBody);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:event|listen");
  EXPECT_EQ(parsed->callback, 17u);
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->invoke_key, "k3y(]&");
  // rfind from position 0 is a prefix test, as the URL's serialised form may add a trailing slash
  // that the header lacks.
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
  // The first row shows that query and fragment are not part of the command and that an empty body
  // reads as an empty object, while the text null in the second stays JSON null. The byte %FF is
  // not valid UTF-8, so it becomes the replacement character, ef bf bd. An unreadable content type
  // is no error, unlike an unreadable key, origin or id.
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
    // The header is taken out first and put back only if the case has one, so there is never a
    // second Content-Type beside it.
    Headers kept;
    for (const auto& [n, v] : r.headers.fields())
      if (n != "Content-Type") kept.append(n, v);
    if (c.content_type) kept.append("Content-Type", *c.content_type);
    r.headers = kept;
    // The body goes in as written, with no fallback, so the empty one really reaches the parser.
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
  // A reference into body, which therefore has to stay alive and unchanged until the checks below
  // are done.
  const SharedBytes& bytes = std::get<SharedBytes>(*body);
  const BridgeResponse answer = BridgeResponse::ok_payload(bytes);
  // Compares addresses, not contents: equal pointers mean the response body is the very storage
  // that was parsed, where a copy with equal bytes would fail.
  EXPECT_EQ(platform::body_text(scheme_response(answer).body).data(),
            reinterpret_cast<const char*>(bytes->data()));
  // Over the page-call path the bytes become text, so here the check is that shared bytes give the
  // same call as bytes passed by value.
  EXPECT_EQ(response_call(answer, 1, 2), response_call(BridgeResponse::ok_bytes(*bytes), 1, 2));
}

}  // namespace
}  // namespace talmo
