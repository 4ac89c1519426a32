#pragma once
// Answers the web view's requests for app-local URLs from the compiled-in
// assets. Stateless; called on the main thread and answered at once.

#include <string>
#include <string_view>

#include "base/headers.h"
#include "host/asset_lookup.h"
#include "host/asset_table.h"
#include "platform/platform.h"

namespace talmo {

// What the security settings say about serving assets.
struct AssetServing {
  Headers extra_headers;        // added to every answer, before the shell's own
  std::optional<AssetCsp> csp;  // no policy: pages go out unchanged
};

// `url` is the request URL as the web view hands it over; `webview_origin`
// the origin captured when the web view was created (see webview_origin_of).
platform::SchemeResponse handle_asset_request(const std::string& url,
                                              std::string_view webview_origin,
                                              const AssetTable& table, const AssetServing* serving);

}  // namespace talmo
