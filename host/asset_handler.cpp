#include "host/asset_handler.h"

#include "host/app_scheme.h"

namespace talmo {

platform::SchemeResponse handle_asset_request(const std::string& url,
                                              std::string_view webview_origin,
                                              const AssetTable& table,
                                              const AssetServing* serving) {
  std::string_view text = url;
  text = text.substr(0, text.find_first_of("?#"));
  std::string_view path = text.starts_with(kAppOrigin) ? text.substr(kAppOrigin.size()) : "";

  platform::SchemeResponse response;
  if (serving) response.headers = serving->extra_headers;
  response.headers.append("Access-Control-Allow-Origin", std::string(webview_origin));

  const AssetCsp* csp = serving && serving->csp ? &*serving->csp : nullptr;
  Result<FoundAsset> found = lookup_asset(table, path, csp);
  if (!found) {
    response.status = 500;
    response.headers.append("Content-Type", "text/plain");
    const std::string& message = found.error().message;
    response.body.assign(message.begin(), message.end());
    return response;
  }
  response.headers.append("Content-Type", std::string(found->content_type));
  if (found->csp) response.headers.append("Content-Security-Policy", std::move(*found->csp));
  response.body = std::move(found->bytes);
  return response;
}

}  // namespace talmo
