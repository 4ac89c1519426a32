/*
 * Answers one request in a single pass: the URL is cut down to a path, lookup_asset finds the
 * bytes, and the result or its error becomes status, headers and body.
 */
#include "host/asset_handler.h"

#include "config/app_scheme.h"
#include "host/asset_lookup.h"

namespace talmo {

platform::SchemeResponse handle_asset_request(const std::string& url,
                                              std::string_view webview_origin,
                                              const AssetTable& table,
                                              const SecuritySettings* security) {
  std::string_view text = url;
  // Without a query or fragment find_first_of gives npos, and substr then keeps the whole URL.
  text = text.substr(0, text.find_first_of("?#"));
  // A URL outside the app origin leaves an empty path, which still goes through the lookup.
  std::string_view path = text.starts_with(kAppOrigin) ? text.substr(kAppOrigin.size()) : "";

  platform::SchemeResponse response;
  // These headers go in before the lookup, so an error response carries them too.
  if (security && security->headers) response.headers = *security->headers;
  response.headers.append("Access-Control-Allow-Origin", std::string(webview_origin));

  Result<FoundAsset> found = lookup_asset(table, path, security);
  if (!found) {
    response.status = 500;
    response.headers.append("Content-Type", "text/plain");
    response.body = found.error().message;
    return response;
  }
  response.headers.append("Content-Type", std::string(found->content_type));
  if (found->csp) response.headers.append("Content-Security-Policy", std::move(*found->csp));
  response.body = std::move(found->bytes);
  return response;
}

}  // namespace talmo
