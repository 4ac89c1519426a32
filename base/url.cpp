/*
 * Parses URL text with a state machine in the manner of the WHATWG URL Standard and keeps the
 * result as one serialised string with offsets. preprocess() cleans the input, UrlParser::parse()
 * walks it byte by byte into a UrlRecord, and build() joins that record into href_ and notes where
 * each part begins. A base URL is unpacked into a second record, from which the relative states
 * copy what the input leaves out. The accessors that return views cut them out of href_, so a view
 * must not outlive its Url.
 */
#include "base/url.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/url_host.h"
#include "base/url_text.h"
#include "base/utf8.h"

namespace talmo {
namespace {

using url_text::append_encoded;
using url_text::EncodeSet;
using url_text::iequals;
using url_text::is_alpha;
using url_text::is_digit;
using url_text::to_lower;

// Lies outside the byte values 0 to 255, so the end of input can go through the same comparisons
// as a character.
constexpr int kEof = -1;

// Doubles as the list of special schemes for is_special_scheme(), which adds "file" because that
// one has no port. A scheme added here therefore also changes how its slashes, host and path are
// parsed.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter must fill a whole segment: "C:" and "C|/x" pass, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

// Encoded dots count as dots, so "%2E%2e" climbs one level just as ".." does.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

std::string preprocess(std::string_view raw) {
  // Declared outside the block because raw may become a view into it and is read until the return.
  std::string decoded;
  if (!is_valid_utf8(raw)) {
    decoded = utf8_lossy(raw);
    raw = decoded;
  }
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  // Spaces and control characters go only at the two ends, but tabs and line breaks go everywhere:
  // a line break inside "ht tp" would vanish, while the space stays.
  raw = raw.substr(begin, end - begin);
  if (raw.find_first_of("\t\n\r") == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

// The URL record while it is being built. A list path is kept serialised
// ("/a/b"): no segment contains '/', so segments are found by splitting.
struct UrlRecord {
  std::string scheme, username, password;
  std::optional<std::string> host;
  // Left unset when the input names the scheme's default port.
  std::optional<uint16_t> port;
  // Set for URLs such as "mailto:a", whose path is plain text without segments. Dots are not
  // folded there, and only a fragment can be resolved against it.
  bool opaque_path = false;
  std::string path;
  // An empty value still writes its '?' or '#', no value writes neither, so "a:b?" and "a:b" stay
  // distinct.
  std::optional<std::string> query, fragment;
};

// Holds no state between calls: everything a parse needs lives in the locals of parse().
class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);

 private:
  static UrlRecord record_of(const Url& url);
  static Result<Url> build(UrlRecord&& record);
};

namespace {

std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  size_t end = path.find('/', 1);
  // The search result counts the leading slash, hence the minus one: in "/C:/x" the next slash is
  // at 3 and the segment "C:" has length 2.
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Removes the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes empty.
// It relies on a non-empty list path starting with '/', so rfind() finds one; it must not be
// called for an opaque path.
void shorten_path(UrlRecord& url) {
  if (url.path.empty()) return;
  // A lone drive letter ("/C:") stays: file paths cannot climb above it.
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1)))
    return;
  url.path.erase(url.path.rfind('/'));
}

void strip_trailing_spaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

// The fragment is left out because a reference never inherits it from its base.
UrlRecord UrlParser::record_of(const Url& url) {
  UrlRecord r;
  r.scheme = url.scheme();
  r.username = url.username();
  r.password = url.password();
  if (url.has_host()) r.host = std::string(url.hostname());
  r.port = url.port();
  r.opaque_path = url.has_opaque_path();
  // pathname() starts after any "/." that build() put in front, so the marker does not become part
  // of the new path.
  r.path = url.pathname();
  // query() rather than search(), which would lose the difference between an empty query and none.
  if (auto q = url.query()) r.query = std::string(*q);
  return r;
}

Result<Url> UrlParser::parse(std::string_view raw, const Url* base_url) {
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  const std::string in = preprocess(raw);
  std::optional<UrlRecord> base;
  if (base_url) base = record_of(*base_url);
  UrlRecord url;
  // Caches is_special_scheme(url.scheme), so the scheme may be changed only through set_scheme().
  bool special = false;
  // Collects the part being read. A state that hands over must leave it empty, as the next one
  // appends to it; the one exception is a drive letter passed from kFileHost to kPath.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool port_seen = false;
  uint32_t port_value = 0;
  State state = State::kSchemeStart;
  const ptrdiff_t len = static_cast<ptrdiff_t>(in.size());
  // Signed, because states step back with --p to let the next state read the same byte, which
  // cancels the ++p at the loop's end. On the first byte that makes it -1.
  ptrdiff_t p = 0;
  auto next_is = [&](char ch) { return p + 1 < len && in[p + 1] == ch; };
  auto copy_authority = [&](const UrlRecord& from) {
    url.username = from.username;
    url.password = from.password;
    url.host = from.host;
    url.port = from.port;
  };
  auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    special = is_special_scheme(url.scheme);
  };

  // Every state either consumes a byte or hands it to another state that
  // does; the only restart (no scheme found) happens once, so work is linear.
  for (;;) {
    const int c = p < len ? static_cast<unsigned char>(in[p]) : kEof;
    // A backslash counts as a slash only for special schemes, here and in the path states.
    const bool ends_authority =
        c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer += to_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          // A moved-from string has unspecified content, so it is cleared before reuse.
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (next_is('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // Starts over at 0 after the ++p below: "a/b" looked like a scheme until the '/', and
          // its first letter must be read again as path.
          p = -1;
        }
        break;

      case State::kNoScheme:
        // An opaque path has no segments to resolve against, so only a fragment is accepted: "#x"
        // on "mailto:a" gives "mailto:a#x".
        if (!base || (base->opaque_path && c != '#')) return fail("relative URL without a base");
        if (base->opaque_path) {
          set_scheme(base->scheme);
          url.opaque_path = true;
          url.path = base->path;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else {
          state = base->scheme == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && next_is('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Both ways into this state have checked that base is set, so it may be dereferenced here
        // and in kRelativeSlash.
        set_scheme(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(*base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // "//h/x" takes just the scheme from the base, while "/x" takes the authority too.
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority(*base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && next_is('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // The previous '@' turned out to belong to the credentials, which end at the last one:
          // "a@b@h" gives the username "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' separates username and password; later ones belong to the
            // password, even after a further '@'.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (ends_authority) {
          if (at_sign_seen && buffer.empty()) return fail("invalid credentials");
          p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Inside brackets a colon is part of an IPv6 address, so "[::1]:80" splits only at the
        // last one.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("invalid host");
          auto host = parse_url_host(buffer, !special);
          if (!host) return host.error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (ends_authority) {
          --p;
          if (special && buffer.empty()) return fail("invalid host");
          auto host = parse_url_host(buffer, !special);
          if (!host) return host.error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          // Saturates just past the largest port, however many digits follow.
          port_seen = true;
          port_value = std::min<uint32_t>(port_value * 10 + (c - '0'), 65536);
        } else if (ends_authority) {
          if (port_seen) {
            if (port_value > 65535) return fail("invalid port");
            auto port = static_cast<uint16_t>(port_value);
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::kFile:
        // A relative reference arrives here without a scheme of its own, so it is set now.
        set_scheme("file");
        // Gives file URLs a host even when the input has none, so they are written with "//".
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            std::string_view first = first_segment(base->path);
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p)) &&
                is_normalized_windows_drive_letter(first)) {
              url.path += '/';
              url.path += first;
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first
            // path segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_url_host(buffer, false);
            if (!host) return host.error();
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // A dot segment at the end leaves a directory, so "/a/b/.." gives "/a/". If a slash
            // follows, the next segment brings its own, and adding one here would double it.
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path += '/';
          } else {
            // Only the first segment can be a drive. Storing it with ':' gives shorten_path() a
            // single form to recognise.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            // The slash goes in front of each segment, which is what makes a non-empty list path
            // start with '/'.
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?' || c == '#') {
          // preprocess() has trimmed spaces only at the end of the input; these stand before a '?'
          // or '#'.
          strip_trailing_spaces(url.path);
          (c == '?' ? url.query : url.fragment) = "";
          state = c == '?' ? State::kQuery : State::kFragment;
        } else if (c != kEof) {
          append_encoded(url.path, static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Every transition into this state has given url.query a value, as those into kFragment
          // do for the fragment; a new one must do the same.
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof)
          append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    // A state that passes the end of input on has stepped back, so p is below len and the loop
    // runs again. If p is still at len, the end has been handled and parsing is done.
    if (p >= len) break;
    ++p;
  }
  return build(std::move(url));
}

Result<Url> UrlParser::build(UrlRecord&& r) {
  Url url;
  std::string& out = url.href_;
  // The separators and a five-digit port need at most 13 bytes, so 16 spares a reallocation.
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
  out += r.scheme;
  url.scheme_end_ = static_cast<uint32_t>(out.size());
  out += ':';
  if (r.host) {
    out += "//";
    url.username_begin_ = static_cast<uint32_t>(out.size());
    out += r.username;
    url.username_end_ = static_cast<uint32_t>(out.size());
    if (!r.password.empty()) {
      out += ':';
      out += r.password;
    }
    url.password_end_ = static_cast<uint32_t>(out.size());
    if (!r.username.empty() || !r.password.empty()) out += '@';
    url.host_begin_ = static_cast<uint32_t>(out.size());
    out += *r.host;
    url.host_end_ = static_cast<uint32_t>(out.size());
    if (r.port) {
      out += ':';
      out += std::to_string(*r.port);
    }
  } else {
    // Equal offsets make username(), password() and hostname() return empty views.
    url.username_begin_ = url.username_end_ = url.password_end_ = url.host_begin_ = url.host_end_ =
        static_cast<uint32_t>(out.size());
    // "/." keeps a path that starts with an empty segment from reading as an
    // authority when the URL is parsed again.
    if (!r.opaque_path && r.path.size() > 1 && r.path[1] == '/') out += "/.";
  }
  url.path_begin_ = static_cast<uint32_t>(out.size());
  out += r.path;
  url.query_begin_ = static_cast<uint32_t>(out.size());
  if (r.query) {
    out += '?';
    out += *r.query;
  }
  url.fragment_begin_ = static_cast<uint32_t>(out.size());
  if (r.fragment) {
    out += '#';
    out += *r.fragment;
  }
  // Tested last: the narrowed offsets may have wrapped by then, but they are discarded along with
  // the Url.
  if (out.size() > std::numeric_limits<uint32_t>::max()) return fail("URL is too long");
  url.port_ = r.port;
  url.has_host_ = r.host.has_value();
  url.opaque_path_ = r.opaque_path;
  url.has_query_ = r.query.has_value();
  url.has_fragment_ = r.fragment.has_value();
  return url;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto base_url = UrlParser::parse(base, nullptr);
  if (!base_url) return base_url.error();
  // What is needed from the base is copied into a record, so the result does not depend on the
  // local base_url.
  return UrlParser::parse(input, &*base_url);
}

std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string Url::protocol() const {
  return href_.substr(0, scheme_end_ + 1);
}

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  // Equal offsets mean that no ':' was written; otherwise the password starts one past it.
  if (password_end_ == username_end_) return {};
  return std::string_view(href_).substr(username_end_ + 1, password_end_ - username_end_ - 1);
}

std::string_view Url::host() const {
  // Without a host, the range below could contain the "/." that build() writes before the path.
  // With one, it covers the host and any port.
  if (!has_host_) return {};
  return std::string_view(href_).substr(host_begin_, path_begin_ - host_begin_);
}

std::string_view Url::hostname() const {
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

bool Url::has_host() const {
  return has_host_;
}

std::optional<uint16_t> Url::port() const {
  return port_;
}

std::string_view Url::pathname() const {
  return std::string_view(href_).substr(path_begin_, query_begin_ - path_begin_);
}

std::string_view Url::search() const {
  // A length of 0 means no query and 1 a bare '?'; both read as empty here, and query() tells them
  // apart.
  if (fragment_begin_ - query_begin_ <= 1) return {};
  return std::string_view(href_).substr(query_begin_, fragment_begin_ - query_begin_);
}

std::string_view Url::hash() const {
  if (href_.size() - fragment_begin_ <= 1) return {};
  return std::string_view(href_).substr(fragment_begin_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(href_).substr(query_begin_ + 1, fragment_begin_ - query_begin_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_ + 1);
}

bool Url::has_opaque_path() const {
  return opaque_path_;
}

bool Url::is_special() const {
  return is_special_scheme(scheme());
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "blob") {
    // Only one level deep: the inner URL is http(s), never blob again.
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out += "://";
    out += host();
    return out;
  }
  // Stands for an opaque origin, as for file URLs. Two results of "null" are equal as text but do
  // not show that the URLs share an origin.
  return "null";
}

}  // namespace talmo
