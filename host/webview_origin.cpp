/*
 * Rebuilds an origin from parsed parts, dropping path and query; a port appears only when the URL
 * reports one.
 */
#include "host/webview_origin.h"

namespace talmo {

std::string webview_origin_of(const Url& url) {
  if (url.scheme() == "data" || !url.has_host() || url.hostname().empty()) return "null";
  std::string origin = std::string(url.scheme()) + "://" + std::string(url.hostname());
  if (auto port = url.port()) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace talmo
