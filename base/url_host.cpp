#include "base/url_host.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/url.h"
#include "base/url_text.h"

namespace talmo {
namespace {

using url_text::append_encoded;
using url_text::EncodeSet;
using url_text::hex_value;
using url_text::iequals;
using url_text::is_digit;
using url_text::is_hex;
using url_text::to_lower;

constexpr int kEof = -1;

bool is_forbidden_host_code_point(unsigned char c) {
  // The length is explicit because the set starts with a NUL byte, at which a plain string
  // constructor would stop.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Returns the value, saturated at 2^32 (anything that large is refused by
// every caller), or nullopt when the text is not a number.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // A lone "0x" leaves no digits and so counts as 0; "08" is refused, because 8 is no octal
    // digit.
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
    // Once capped the value stays capped, and the cap times 16 is far below the 64-bit limit, so
    // long input cannot wrap.
    if (value > kCap) value = kCap;
  }
  return value;
}

// Yields at least one part, even for empty input, and an empty part for each leading, trailing or
// doubled dot: "a." gives "a" and "".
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

// A host that passes this test must then parse as IPv4 or be refused. One trailing dot is ignored.
bool ends_in_a_number(std::string_view input) {
  if (input.ends_with('.')) {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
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
  // The last number fills all bytes the others leave. For "127.1" count is 2, so it must be below
  // 2^24, and the result is 127 << 24 plus 1, or 127.0.0.1.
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

using Ipv6 = std::array<uint16_t, 8>;

// Fills address from the left, counting "::" as a single piece at first and noting in compress the
// index after it; the later pieces are moved to the end afterwards.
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
      // The digits just read as hex were the start of a decimal IPv4 tail, so they are read again.
      // The tail fills two pieces, which is why piece may be at most 6.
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
            // Refuses leading zeros: a second digit after 0 ends the parse.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: "1.2" gives 1 * 256 + 2 = 0x0102.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is refused; "1::" passes because another colon
      // follows.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end. For "::1" compress is 1 and piece is 2, so one
    // swap exchanges address[7] and address[1], leaving zeros before it.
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
      // The piece before has already written one colon, so only a run at the start needs both: 1,
      // six zeros, 1 gives "1:" + ":" + "1".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (address[i] >> shift) & 0xF;
      // Skips leading zeros but keeps the last nibble, so a zero piece prints as "0".
      if (leading && nibble == 0 && shift) continue;
      leading = false;
      out += kHex[nibble];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Labels starting with "xn--" hold Punycode that has to be decoded and checked, so plain
// lower-casing is not enough for them.
bool has_ace_label(std::string_view domain) {
  for (std::string_view label : split_dots(domain))
    if (label.size() >= 4 && iequals(label.substr(0, 4), "xn--")) return true;
  return false;
}

// UTS #46 as URLs use it: nontransitional, CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off. ICU's instances are immutable and safe to share
// between threads; null when ICU's data cannot be loaded.
UIDNA* open_uts46(uint32_t options) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* made = uidna_openUTS46(
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | options, &status);
  return U_SUCCESS(status) ? made : nullptr;
}

const UIDNA* uts46() {
  static UIDNA* const idna = open_uts46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ);
  return idna;
}

// The same without ICU's Bidi check, to read a domain's labels back as
// Unicode when that check has to be judged again label by label.
const UIDNA* uts46_without_bidi() {
  static UIDNA* const idna = open_uts46(UIDNA_CHECK_CONTEXTJ);
  return idna;
}

// ICU always reports hyphen positions and DNS lengths; URLs turn off
// CheckHyphens and VerifyDnsLength, so these findings do not count.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU counts in int32_t; far beyond any host a URL can usefully carry.
constexpr size_t kMaxIdnaInput = 1 << 24;

using IdnaCall = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                             UErrorCode*);

// One ICU conversion; `errors` receives the findings that count for URLs.
std::optional<std::string> run_idna(IdnaCall call, const UIDNA* idna, std::string_view domain,
                                    uint32_t& errors) {
  // Punycode rarely grows a label beyond this; ICU reports the length it
  // needs when it does, and the second pass uses it.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int pass = 0; pass < 2; ++pass) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = call(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    errors = info.errors & ~kIgnoredIdnaErrors;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

constexpr uint32_t bidi_mask(UCharDirection direction) {
  return uint32_t{1} << direction;
}

constexpr uint32_t kRightToLeftMask =
    bidi_mask(U_RIGHT_TO_LEFT) | bidi_mask(U_RIGHT_TO_LEFT_ARABIC) | bidi_mask(U_ARABIC_NUMBER);
constexpr uint32_t kNeutralMask =
    bidi_mask(U_EUROPEAN_NUMBER) | bidi_mask(U_EUROPEAN_NUMBER_SEPARATOR) |
    bidi_mask(U_COMMON_NUMBER_SEPARATOR) | bidi_mask(U_EUROPEAN_NUMBER_TERMINATOR) |
    bidi_mask(U_OTHER_NEUTRAL) | bidi_mask(U_BOUNDARY_NEUTRAL) | bidi_mask(U_DIR_NON_SPACING_MARK);

// RFC 5893's Bidi rule for one label (UTF-8) of a domain that has a
// right-to-left label. Each label is judged on its own by the direction its
// own characters give it: a left-to-right label must still start with a
// letter ("0a" beside a Hebrew label fails), while a label with no strong
// direction at all, digits only, is bound by neither rule ("1" beside an
// Arabic label stays valid).
bool satisfies_bidi_rule(std::string_view label) {
  uint32_t seen = 0, first = 0, last = 0;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(label.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(label.data(), i, length, c);
    if (c < 0) return false;
    const uint32_t mask = bidi_mask(u_charDirection(c));
    if (seen == 0) first = mask;
    if (mask != bidi_mask(U_DIR_NON_SPACING_MARK)) last = mask;
    seen |= mask;
  }
  const uint32_t left_to_right = bidi_mask(U_LEFT_TO_RIGHT);
  if ((seen & kRightToLeftMask) == 0) {
    if ((seen & left_to_right) == 0) return true;
    // Rules 1, 5 and 6.
    return first == left_to_right && (seen & ~(left_to_right | kNeutralMask)) == 0 &&
           (last & (left_to_right | bidi_mask(U_EUROPEAN_NUMBER))) != 0;
  }
  // Rules 1 to 4.
  if ((first & (bidi_mask(U_RIGHT_TO_LEFT) | bidi_mask(U_RIGHT_TO_LEFT_ARABIC))) == 0) return false;
  if ((seen & ~(kRightToLeftMask | kNeutralMask)) != 0) return false;
  const uint32_t numbers = bidi_mask(U_EUROPEAN_NUMBER) | bidi_mask(U_ARABIC_NUMBER);
  if ((seen & numbers) == numbers) return false;
  return (last & (kRightToLeftMask | bidi_mask(U_EUROPEAN_NUMBER))) != 0;
}

// ICU applies the Bidi rule to every label of a domain that has a
// right-to-left one; its verdict is judged again label by label.
bool labels_satisfy_bidi_rule(std::string_view domain) {
  const UIDNA* idna = uts46_without_bidi();
  uint32_t errors = 0;
  auto unicode = idna ? run_idna(uidna_nameToUnicodeUTF8, idna, domain, errors) : std::nullopt;
  if (!unicode || errors != 0) return false;
  for (std::string_view label : split_dots(*unicode))
    if (!satisfies_bidi_rule(label)) return false;
  return true;
}

Result<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna || domain.empty() || domain.size() > kMaxIdnaInput) return fail("invalid domain");
  uint32_t errors = 0;
  auto ascii = run_idna(uidna_nameToASCII_UTF8, idna, domain, errors);
  if (!ascii) return fail("invalid domain");
  if (errors == UIDNA_ERROR_BIDI && labels_satisfy_bidi_rule(domain)) errors = 0;
  if (errors != 0) return fail("invalid domain");
  return std::move(*ascii);
}

// Plain ASCII domains without an ACE label only need lower-casing; everything
// else goes through UTS #46.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (is_ascii(domain) && !has_ace_label(domain)) {
    out.reserve(domain.size());
    for (char c : domain) out += to_lower(c);
  } else {
    auto converted = uts46_to_ascii(domain);
    if (!converted) return converted;
    out = std::move(converted).value();
  }
  // Mapping can remove characters, so a non-empty input may end up empty.
  if (out.empty()) return fail("invalid domain");
  // Runs on the result, since "a%2Fb" arrives here decoded as "a/b".
  for (char c : out)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return fail("invalid domain");
  return out;
}

// Does no decoding or case folding. An empty host is accepted.
Result<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("invalid host");
    append_encoded(out, static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

Result<std::string> parse_url_host(std::string_view input, bool is_opaque) {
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

}  // namespace talmo
