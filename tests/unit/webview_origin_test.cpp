#include "host/webview_origin.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

TEST(WebviewOrigin, SchemeHostAndExplicitPortOrNull) {
  // User info, path, query and fragment are dropped. A URL without a host, such as
  // custom:/no/host, gives "null".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app://localhost", "app://localhost"},
      {"app://localhost/index.html?x#y", "app://localhost"},
      {"https://user:pw@app.talmo.com/x", "https://app.talmo.com"},
      {"https://h:443/", "https://h"},  // default port is not a port
      {"http://h:8080/", "http://h:8080"},
      {"custom://h:99/p", "custom://h:99"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"data:text/html,<p>x</p>", "null"},
      {"about:blank", "null"},
      {"file:///tmp/x", "null"},
      {"custom:/no/host", "null"},
  };
  for (const auto& [input, origin] : cases) {
    SCOPED_TRACE(input);
    auto url = Url::parse(input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(webview_origin_of(*url), origin);
  }
}

}  // namespace
}  // namespace talmo
