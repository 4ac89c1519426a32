/*
 * Translates between custom-scheme HTTP messages and the bridge's own requests and answers. A
 * request is read in two steps: `parse_scheme_head` settles all that the URL and headers say, and
 * the content type it returns then decides how the body is parsed. On the way back,
 * `scheme_response` maps an answer to status, headers and body. Responses that scripts must be
 * able to read pass through `with_cors`.
 */
#include "bridge/scheme_transport.h"

#include <optional>
#include <string_view>

#include "base/decimal.h"
#include "bridge/http_syntax.h"

namespace talmo {
namespace {

using platform::SchemeResponse;

// Consumes a token (RFC 7230) from the front of `s`; false when there is none.
bool take_token(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && is_tchar(s[n])) ++n;
  s.remove_prefix(n);
  return n > 0;
}

// Consumes a quoted string with its quotes from the front of `s`. On failure `s` is left
// untouched, since the prefix is removed only once the closing quote is found.
bool take_quoted_string(std::string_view& s) {
  if (s.empty() || s[0] != '"') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    // As a signed `char`, a byte from 0x80 up would be negative and fail the control character
    // test; unsigned, it is accepted.
    unsigned char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      // Steps to the escaped character, so an escaped quote does not end the string. A backslash
      // with nothing after it is refused.
      if (++i == s.size()) return false;
      c = s[i];
      if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
    } else if (c != '\t' && (c < 0x20 || c == 0x7f)) {
      return false;
    }
  }
  return false;
}

void skip_whitespace(std::string_view& s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
}

// type "/" subtype *( OWS ";" OWS token "=" ( token / quoted-string ) )
bool is_media_type(std::string_view s) {
  // For "text/plain; charset=utf-8" the two tokens around the slash are taken here, and the loop
  // then takes one parameter and ends on the empty rest. A trailing semicolon is refused, because
  // a parameter must follow it, and so is a space around the equals sign.
  if (!take_token(s) || s.empty() || s[0] != '/') return false;
  s.remove_prefix(1);
  if (!take_token(s)) return false;
  while (true) {
    skip_whitespace(s);
    if (s.empty()) return true;
    if (s[0] != ';') return false;
    s.remove_prefix(1);
    skip_whitespace(s);
    if (!take_token(s) || s.empty() || s[0] != '=') return false;
    s.remove_prefix(1);
    if (!take_token(s) && !take_quoted_string(s)) return false;
  }
}

// The path of a URL as the engine hands it over: after the scheme and the
// authority, up to the query or fragment.
std::string_view url_path(std::string_view url) {
  size_t colon = url.find(':');
  std::string_view rest = colon == url.npos ? url : url.substr(colon + 1);
  if (rest.starts_with("//")) {
    size_t path_start = rest.find_first_of("/?#", 2);
    rest = path_start == rest.npos ? std::string_view() : rest.substr(path_start);
  }
  return rest.substr(0, rest.find_first_of("?#"));
}

Result<uint32_t> callback_id(const Headers& headers, std::string_view header,
                             std::string_view label) {
  // Absent, unreadable and non-numeric values have separate messages. The number must fit 32 bits,
  // the width of the request's ids.
  const std::string* value = headers.find(header);
  if (!value) return fail("missing " + std::string(header) + " header");
  if (!is_visible_ascii(*value))
    return fail("Shell " + std::string(label) + " header value must be a string");
  std::optional<uint32_t> id = parse_decimal_u32(*value);
  if (!id) return fail("Shell " + std::string(label) + " header value must be a numeric string");
  return *id;
}

// Every response here is built fresh, so its fields are appended, not replaced.
SchemeResponse with_cors(SchemeResponse response) {
  // The page's origin differs from the scheme's, so without the first header its script could not
  // read the answer. Without the second, `Shell-Response` would be hidden from it.
  response.headers.append("Access-Control-Allow-Origin", "*");
  response.headers.append("Access-Control-Expose-Headers", "Shell-Response");
  return response;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned, so a request with several
// faults reports just the earliest one.
Result<SchemeHead> parse_scheme_head(std::string_view url, Headers headers) {
  SchemeHead head;
  BridgeRequest& parsed = head.request;
  std::string_view path = url_path(url);
  // One leading slash goes before decoding, so an encoded slash stays part of the command:
  // "/a%2Fb" names "a/b".
  if (path.starts_with('/')) path.remove_prefix(1);
  parsed.command = percent_decode_utf8_lossy(path);

  // A missing `Content-Type`, or one that is not visible ASCII, counts as raw bytes.
  head.content_type = "application/octet-stream";
  if (const std::string* value = headers.find("Content-Type"); value && is_visible_ascii(*value))
    head.content_type = *value;
  if (!is_media_type(head.content_type)) return fail("unknown content type");

  const std::string* key = headers.find("Shell-Invoke-Key");
  if (!key) return fail("missing Shell-Invoke-Key header");
  if (!is_visible_ascii(*key)) return fail("Shell invoke key header value must be a string");
  parsed.invoke_key = *key;

  const std::string* origin = headers.find("Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_visible_ascii(*origin)) return fail("Origin header value must be a string");
  std::optional<Url> origin_url = parsed_request_url(*origin);
  if (!origin_url) return fail("Origin header is not a valid URL");
  parsed.url = std::move(*origin_url);

  Result<uint32_t> callback = callback_id(headers, "Shell-Callback", "callback");
  if (!callback) return callback.error();
  parsed.callback = *callback;
  Result<uint32_t> error = callback_id(headers, "Shell-Error", "error");
  if (!error) return error.error();
  parsed.error = *error;

  // The comparison is exact, parameters included. "application/json; charset=utf-8" is a
  // well-formed media type and passes the earlier check, but is refused here.
  if (head.content_type != "application/octet-stream" && head.content_type != "application/json")
    return fail("content type " + head.content_type + " is not implemented");

  // This must come last, because `key` and `origin` point into `headers`.
  parsed.headers = std::move(headers);
  return head;
}

// Expects a content type that `parse_scheme_head` let through: whatever is not raw bytes is read
// as JSON. An empty JSON body stands for an empty object, so a command without arguments needs no
// body.
Result<Body> parse_scheme_body(std::string_view content_type, Bytes body) {
  if (content_type == "application/octet-stream") return Body(std::move(body));
  if (body.empty()) return Body(nlohmann::json::object());
  Result<JsonBody> value = JsonBody::read(std::move(body));
  if (!value) return value.error();
  return Body(std::move(value).value());
}

// For a body already in hand. The head is judged first, so its error wins over one in the body.
Result<BridgeRequest> parse_scheme_request(const platform::SchemeRequest& request, Bytes body) {
  Result<SchemeHead> head = parse_scheme_head(request.url, request.headers);
  if (!head) return head.error();
  Result<Body> parsed = parse_scheme_body(head->content_type, std::move(body));
  if (!parsed) return parsed.error();
  head->request.body = std::move(parsed).value();
  return std::move(head->request);
}

Result<Body> read_scheme_body(platform::BodyStatus status, std::string_view content_type,
                              Bytes body) {
  // The status is tested before the bytes are looked at, so a body that was cut short or failed is
  // not parsed as if it were whole.
  if (status == platform::BodyStatus::TooLarge) return fail(too_large_text());
  if (status == platform::BodyStatus::Failed) return fail("failed to read the request body");
  return parse_scheme_body(content_type, std::move(body));
}

SchemeResponse scheme_response(BridgeResponse response) {
  SchemeResponse out;
  // Error answers carry 200 as well. The page tells success from failure by the `Shell-Response`
  // header, not by the status.
  out.status = 200;
  out.headers.reserve(5);  // the content type, the result and the two of CORS
  switch (response.kind) {
    case BridgeResponse::Kind::OkJson:
    case BridgeResponse::Kind::Error:
      out.headers.append("Content-Type", "application/json");
      // When the text is shared this moves an empty string, and the shared buffer replaces it
      // after the switch.
      out.body = std::move(response.json);
      break;
    case BridgeResponse::Kind::OkBytes:
      out.headers.append("Content-Type", "application/octet-stream");
      out.body = std::move(response.bytes);
      break;
  }
  // A text or bytes shared with the request go out as they are.
  if (response.shared) out.body = std::move(response.shared);
  out.headers.append("Shell-Response",
                     response.kind == BridgeResponse::Kind::Error ? "error" : "ok");
  return with_cors(std::move(out));
}

// Shifting by 20 turns bytes into MiB, so the limit of 33554432 bytes reads as 32.
std::string too_large_text() {
  return "the request body is larger than the limit of " + std::to_string(kMaxRequestBytes >> 20) +
         " MiB";
}

SchemeResponse preflight_response() {
  SchemeResponse preflight;
  // The `Shell-` headers make the browser ask before it sends the request, and the wildcard allows
  // them without a list to keep up to date.
  preflight.headers.append("Access-Control-Allow-Headers", "*");
  return with_cors(std::move(preflight));
}

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.append("Content-Type", "text/plain");
  response.body = std::string(text);
  return with_cors(std::move(response));
}

SchemeResponse failed_load() {
  // Skips `with_cors`, since the flag alone carries the outcome and there are no headers for a
  // script to read.
  return SchemeResponse{.network_failure = true};
}

}  // namespace talmo
