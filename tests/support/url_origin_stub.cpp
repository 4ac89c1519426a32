// Stand-in for the URL parser in unit tests while base/ has no implementation
// of its own: enough of Url::parse and Url::origin for "scheme://host[:port]/..."
// inputs. The build drops this file as soon as base/url*.cpp exists.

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
  static std::string origin(const Url& url) {
    return url.href_.substr(0, url.scheme_end_) + "://" +
           url.href_.substr(url.host_begin_, url.host_end_ - url.host_begin_);
  }
};

Result<Url> Url::parse(std::string_view input, const Url*) {
  return UrlParser::parse(input);
}

std::string Url::origin() const {
  return href_.empty() ? "null" : UrlParser::origin(*this);
}

}  // namespace talmo
