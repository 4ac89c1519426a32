#pragma once
// Finding a compiled-in asset for a request path, with the fallbacks that
// send every unknown path to the front-end's index page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/asset_table.h"

namespace talmo {

// The configured content-security policy for served pages.
struct AssetCsp {
  std::string policy;
  // Leave the policy's sources and the pages' nonce placeholders as they are.
  bool keep_policy_sources = false;
};

struct FoundAsset {
  std::vector<uint8_t> bytes;
  std::string_view content_type;
  std::optional<std::string> csp;  // header value, only with a configured policy
};

// Looks `path` (a URL path, possibly percent-encoded) up in `table`: keys
// path, path.html, path/index.html, then /index.html. Fails with
// "asset not found: <path>" when none is present and intact.
Result<FoundAsset> lookup_asset(const AssetTable& table, std::string_view path,
                                const AssetCsp* csp = nullptr);

}  // namespace talmo
