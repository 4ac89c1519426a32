#include "base/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace talmo {
namespace {

constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// The percent-encode sets, each a superset of the one before it (the
// special-query set is the query set plus '\'', and the path set builds on the
// query set, not on it).
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_encode_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_encode_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::kUserinfo:
      return in_encode_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// Input is already valid UTF-8, so encoding a code point is encoding each of
// its bytes, and every non-ASCII byte is in every set.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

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

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// Returns the value, saturated at 2^32 (anything that large is refused by
// every caller), or nullopt when the text is not a number.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr uint64_t kCap = uint64_t{1} << 32;
  uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<uint64_t, 4> numbers{};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  size_t count = parts.size();
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---- IPv6 ----

using Ipv6 = std::array<uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (address[i] >> shift) & 0xF;
      if (leading && nibble == 0 && shift) continue;
      leading = false;
      out += kHex[nibble];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Hosts ----

// The three non-ASCII full stops that domain labels may be separated by.
std::string map_full_stops(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (size_t i = 0; i < domain.size(); ++i) {
    std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
      out += '.';
      i += 2;
    } else {
      out += domain[i];
    }
  }
  return out;
}

// ß, final sigma, ZWNJ and ZWJ: the code points that transitional
// processing would map away.
bool has_deviation_character(std::string_view label) {
  return label.find("\xC3\x9F") != std::string_view::npos ||
         label.find("\xCF\x82") != std::string_view::npos ||
         label.find("\xE2\x80\x8C") != std::string_view::npos ||
         label.find("\xE2\x80\x8D") != std::string_view::npos;
}

// Returns libidn2's status; `out` is set on success.
int idna_lookup(const std::string& label, int flags, std::string& out) {
  char* result = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                          reinterpret_cast<uint8_t**>(&result), flags);
  if (rc == IDN2_OK) {
    out = result;
    idn2_free(result);
  }
  return rc;
}

// libidn2's non-transitional lookup also applies the IDNA2008 table, which
// refuses code points (symbols such as U+2603) that UTS #46 accepts. Its
// transitional lookup checks against the UTS #46 table only, and differs from
// non-transitional processing just for the deviation characters, so it
// serves as the fallback for that one refusal in labels without them.
std::optional<std::string> label_to_ascii(std::string_view label) {
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(label);
  std::string out;
  int rc = idna_lookup(input, IDN2_NONTRANSITIONAL, out);
  if (rc == IDN2_DISALLOWED && !has_deviation_character(label))
    rc = idna_lookup(input, IDN2_TRANSITIONAL, out);
  if (rc != IDN2_OK) return std::nullopt;
  return out;
}

// Labels that are plain ASCII need only lower-casing; the rest go through
// IDNA (UTS #46 non-transitional processing) one by one, so that empty labels
// and hyphen positions stay acceptable as they are for URLs.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string mapped = map_full_stops(domain);
  std::string out;
  out.reserve(mapped.size());
  bool first = true;
  for (std::string_view label : split_dots(mapped)) {
    if (!first) out += '.';
    first = false;
    bool ascii = true;
    for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && !(label.size() >= 4 && iequals(label.substr(0, 4), "xn--"))) {
      for (char c : label) out += to_lower(c);
      continue;
    }
    auto ascii_label = label_to_ascii(label);
    if (!ascii_label) return fail("invalid domain");
    out += *ascii_label;
  }
  if (out.empty()) return fail("invalid domain");
  for (char c : out)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return fail("invalid domain");
  return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("invalid host");
    append_encoded(out, static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
  return out;
}

// Returns the serialised host.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail("invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode_utf8_lossy(input));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail("invalid IPv4 address");
    return serialize_ipv4(*address);
  }
  return ascii;
}

// ---- Pre-processing ----

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) continue;
    int needed;
    unsigned lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    for (; needed > 0; --needed, ++i, lower = 0x80, upper = 0xBF) {
      if (i >= s.size()) return false;
      auto byte = static_cast<unsigned char>(s[i]);
      if (byte < lower || byte > upper) return false;
    }
  }
  return true;
}

std::string preprocess(std::string_view raw) {
  std::string decoded;
  if (!is_valid_utf8(raw)) {
    decoded = utf8_lossy(raw);
    raw = decoded;
  }
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
  return out;
}

}  // namespace

// The URL record while it is being built. A list path is kept serialised
// ("/a/b"): no segment contains '/', so segments are found by splitting.
struct UrlRecord {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<uint16_t> port;
  bool opaque_path = false;
  std::string path;
  std::optional<std::string> query, fragment;
};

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
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

void shorten_path(UrlRecord& url) {
  if (url.path.empty()) return;
  if (url.scheme == "file" && url.path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_segment(url.path)))
    return;
  url.path.erase(url.path.rfind('/'));
}

void strip_trailing_spaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

UrlRecord UrlParser::record_of(const Url& url) {
  UrlRecord r;
  r.scheme = url.scheme();
  r.username = url.username();
  r.password = url.password();
  if (url.has_host()) r.host = std::string(url.hostname());
  r.port = url.port();
  r.opaque_path = url.has_opaque_path();
  r.path = url.pathname();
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
  bool special = false;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool port_seen = false;
  uint32_t port_value = 0;
  State state = State::kSchemeStart;
  const ptrdiff_t len = static_cast<ptrdiff_t>(in.size());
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
          p = -1;
        }
        break;

      case State::kNoScheme:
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
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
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
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("invalid host");
          auto host = parse_host(buffer, !special);
          if (!host) return host.error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (ends_authority) {
          --p;
          if (special && buffer.empty()) return fail("invalid host");
          auto host = parse_host(buffer, !special);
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
        set_scheme("file");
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
            auto host = parse_host(buffer, false);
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
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path += '/';
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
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
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof)
          append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    if (p >= len) break;
    ++p;
  }
  return build(std::move(url));
}

Result<Url> UrlParser::build(UrlRecord&& r) {
  Url url;
  std::string& out = url.href_;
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
  if (password_end_ == username_end_) return {};
  return std::string_view(href_).substr(username_end_ + 1, password_end_ - username_end_ - 1);
}

std::string_view Url::host() const {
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
  return special_;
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
  return "null";
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::string percent_decode_utf8_lossy(std::string_view input) {
  return utf8_lossy(percent_decode(input));
}

std::string utf8_lossy(std::string_view input) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(input.size());
  int needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  size_t sequence_start = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    if (needed == 0) {
      sequence_start = i;
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte is not part of the sequence: replace what came before and
      // look at the byte again on its own.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.append(input.substr(sequence_start, i - sequence_start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacement;
  return out;
}

}  // namespace talmo
