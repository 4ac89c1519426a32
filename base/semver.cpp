/*
 * Parses version text from the outside in: build metadata is cut off first, then the pre-release,
 * and the three numbers are read from what remains. The first failure is returned as an Error.
 * Comparison relies on what parsing guarantees, namely non-empty identifiers and numeric
 * pre-release identifiers without leading zeros; a Semver filled in by hand has to keep the same
 * rules.
 */
#include "base/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace talmo {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A single "0" is fine, "01" is not.
bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

Result<uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (!is_digits(part)) return fail("invalid version: " + std::string(what) + " is not a number");
  if (has_leading_zero(part))
    return fail("invalid version: " + std::string(what) + " has a leading zero");
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The text is known to be all digits here, so the remaining failure is overflow:
  // 18446744073709551616 is one past the largest value.
  if (ec != std::errc() || end != part.data() + part.size())
    return fail("invalid version: " + std::string(what) + " is too large");
  return value;
}

// Splits a dot-separated identifier list; numeric pre-release identifiers
// may not have leading zeros, build identifiers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  while (true) {
    const size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    // Empty identifiers are refused, so "1.0.0-", "1.0.0-a..b" and "1.0.0-a." all fail; in the
    // last, removing "a." leaves an empty text for the next round.
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail("invalid version: malformed " + std::string(what) + " identifier");
    if (pre_release && is_digits(id) && has_leading_zero(id))
      return fail("invalid version: pre-release identifier has a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // Works as a "not the first" test because parsed identifiers are never empty.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    // Without leading zeros, a longer digit string is the larger number;
    // this also orders numbers beyond 64 bits correctly.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, text order of digits is also numeric order.
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before one with letters or hyphens: 1.0.0-99 comes before
  // 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

Result<Semver> Semver::parse(std::string_view text) {
  Semver v;
  // The plus sign must be handled before the hyphen, because build metadata may contain hyphens:
  // "1.0.0+a-b" has no pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return build.error();
    v.build = std::move(build).value();
    text = text.substr(0, plus);
  }
  // The first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return pre.error();
    v.pre = std::move(pre).value();
    text = text.substr(0, dash);
  }
  uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return fail("invalid version: expected MAJOR.MINOR.PATCH");
    auto number = parse_number(text.substr(0, dot), names[i]);
    if (!number) return number.error();
    *parts[i] = *number;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

std::string Semver::to_string() const {
  std::string out =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) out += '-' + join(pre);
  if (!build.empty()) out += '+' + join(build);
  return out;
}

// Compares the numbers, then the pre-release lists; build is never read. Where one list is empty,
// the emptiness flags are compared, and true ranks above false.
std::strong_ordering operator<=>(const Semver& a, const Semver& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // A release outranks any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  const size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace talmo
