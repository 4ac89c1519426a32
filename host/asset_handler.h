#pragma once
// Answers the web view's requests for app-local URLs from the compiled-in
// assets. Stateless; called on the main thread and answered at once.

#include <string>
#include <string_view>

#include "config/shell_config.h"
#include "host/asset_table.h"
#include "platform/platform.h"

namespace talmo {

// `url` is the request URL as the web view hands it over; `webview_origin`
// the origin captured when the web view was created (see webview_origin_of).
// `security` supplies extra response headers and the optional CSP.
platform::SchemeResponse handle_asset_request(const std::string& url,
                                              std::string_view webview_origin,
                                              const AssetTable& table,
                                              const SecuritySettings* security);

}  // namespace talmo
