/*
 * Builds the policy header for one page. csp_for_page parses the policy into ordered directives,
 * sorts the hashes by kind and runs add_sources for scripts, then for styles. Each run writes
 * nonces into the page and the same nonces into its directive, so the page and header of one call
 * belong together. No state is kept between calls.
 */
#include "host/csp.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "config/app_scheme.h"

namespace talmo {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The results are views into `text`, which must outlive them. Runs of white space produce no empty
// words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A nonce: 64 bits from the kernel's entropy source.
Result<uint64_t> random_nonce() {
  uint64_t value = 0;
  ssize_t n;
  do {
    // A signal can interrupt the call before any bytes arrive; only that failure is retried.
    n = getrandom(&value, sizeof value, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof value))
    return fail(std::string("cannot read the entropy source: ") + std::strerror(errno));
  return value;
}

// The reference points into the vector, so it holds only until another directive is added.
std::vector<std::string>& sources_of(CspDirectives& directives, std::string_view name) {
  for (auto& [directive, sources] : directives)
    if (directive == name) return sources;
  return directives.emplace_back(std::string(name), std::vector<std::string>{}).second;
}

Result<void> add_sources(CspDirectives& directives, std::string& page, std::string_view directive,
                         std::string_view token, const std::vector<std::string_view>& hashes) {
  std::vector<std::string> nonces;
  // The search resumes behind the nonce just written, whose length varies: a token at 10 replaced
  // by "12345" continues at 15.
  for (size_t at = page.find(token); at != std::string::npos;
       at = page.find(token, at + nonces.back().size())) {
    auto nonce = random_nonce();
    if (!nonce) return nonce.error();
    nonces.push_back(std::to_string(*nonce));
    page.replace(at, token.size(), nonces.back());
  }
  // With nothing to add, the directive must not be created: a new script-src would take over from
  // default-src for scripts.
  if (nonces.empty() && hashes.empty()) return {};

  std::vector<std::string>& sources = sources_of(directives, directive);
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.emplace_back("'self'");
  for (const std::string& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  for (std::string_view hash : hashes) sources.emplace_back(hash);
  return {};
}

}  // namespace

CspDirectives parse_csp(std::string_view policy) {
  CspDirectives directives;
  while (!policy.empty()) {
    size_t end = policy.find(';');
    std::vector<std::string_view> piece = words(policy.substr(0, end));
    // Advance before the empty check, or a policy such as ";;" would loop forever.
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    if (piece.empty()) continue;
    std::string name(piece[0]);
    // Directive names are case-insensitive, so lowering them lets "Script-Src" count as a repeat
    // of "script-src".
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (std::any_of(directives.begin(), directives.end(),
                    [&](const auto& d) { return d.first == name; }))
      continue;
    directives.emplace_back(std::move(name),
                            std::vector<std::string>(piece.begin() + 1, piece.end()));
  }
  return directives;
}

std::string serialize_csp(const CspDirectives& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& source : sources) out += " " + source;
  }
  return out;
}

Result<std::string> csp_for_page(std::string& page, std::string_view policy,
                                 std::span<const CspHash> html_hashes,
                                 std::span<const CspHash> own_hashes, bool keep_policy_sources) {
  CspDirectives directives = parse_csp(policy);
  if (!keep_policy_sources) {
    std::vector<std::string_view> script_hashes, style_hashes;
    for (auto hashes : {html_hashes, own_hashes})
      for (const CspHash& hash : hashes)
        (hash.kind == CspHash::Kind::Script ? script_hashes : style_hashes).push_back(hash.source);
    if (auto added = add_sources(directives, page, "script-src", kScriptNonceToken, script_hashes);
        !added)
      return added.error();
    // The script nonces are already in the page here, so after an error the caller must not use
    // the page.
    if (auto added = add_sources(directives, page, "style-src", kStyleNonceToken, style_hashes);
        !added)
      return added.error();
  }
  return serialize_csp(directives);
}

}  // namespace talmo
