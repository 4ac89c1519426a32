#pragma once
// Finding a compiled-in asset for a request path, with the fallbacks that
// send every unknown path to the front-end's index page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/shell_config.h"
#include "host/asset_table.h"

namespace talmo {

struct FoundAsset {
  std::vector<uint8_t> bytes;
  std::string_view content_type;
  std::optional<std::string> csp;  // header value, only with a configured policy
};

// Looks `path` (a URL path, possibly percent-encoded) up in `table`: keys
// path, path.html, path/index.html, then /index.html. Fails with
// "asset not found: <path>" when none is present and intact. HTML pages get
// the security settings' content-security policy, when there is one.
Result<FoundAsset> lookup_asset(const AssetTable& table, std::string_view path,
                                const SecuritySettings* security = nullptr);

}  // namespace talmo
