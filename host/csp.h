#pragma once
// Content-security policies for served pages: parsing the configured policy,
// giving each nonce placeholder in a page a fresh nonce, and adding the
// nonces and precomputed hashes to the policy.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "host/asset_table.h"

namespace talmo {

// Directive name (lower case) → sources, in the order the policy gives them.
using CspDirectives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits at ';', then each trimmed piece at white space: the first word is the
// directive name, the rest its sources. Empty pieces are skipped; a repeated
// directive is ignored, as browsers do.
CspDirectives parse_csp(std::string_view policy);

// "name src src; name src".
std::string serialize_csp(const CspDirectives& directives);

// Replaces every nonce placeholder in `page` by a fresh nonce and returns the
// header value: `policy` with 'self', the nonces and the hashes (`html_hashes`
// first, then `own_hashes`) added to script-src and style-src. With
// `keep_policy_sources` the policy's directives are left as configured and
// the page is not touched. Fails only when the entropy source fails.
Result<std::string> csp_for_page(std::string& page, std::string_view policy,
                                 std::span<const CspHash> html_hashes,
                                 std::span<const CspHash> own_hashes, bool keep_policy_sources);

}  // namespace talmo
