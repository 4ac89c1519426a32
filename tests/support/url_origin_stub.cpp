// Stand-in for the URL parser in unit tests while base/ has no implementation
// of its own: enough of Url for "scheme://host[:port]/..." inputs. The build
// drops this file as soon as base/url*.cpp exists.

#include "base/url.h"

namespace talmo {

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input) {
    auto scheme_end = input.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return fail("invalid URL");
    Url url;
    url.href_ = std::string(input);
    url.scheme_end_ = static_cast<uint32_t>(scheme_end);
    url.host_begin_ = static_cast<uint32_t>(scheme_end + 3);
    auto path = input.find('/', url.host_begin_);
    url.host_end_ = static_cast<uint32_t>(path == std::string_view::npos ? input.size() : path);
    url.has_host_ = true;
    return url;
  }
  static std::string_view scheme(const Url& url) {
    return std::string_view(url.href_).substr(0, url.scheme_end_);
  }
  static std::string_view host(const Url& url) {
    return std::string_view(url.href_).substr(url.host_begin_, url.host_end_ - url.host_begin_);
  }
};

Result<Url> Url::parse(std::string_view input, const Url*) {
  return UrlParser::parse(input);
}
std::string_view Url::scheme() const {
  return UrlParser::scheme(*this);
}
std::string_view Url::host() const {
  return UrlParser::host(*this);
}

std::string Url::origin() const {
  auto s = scheme();
  if (s != "http" && s != "https" && s != "ws" && s != "wss" && s != "ftp") return "null";
  return std::string(s) + "://" + std::string(host());
}

}  // namespace talmo
