// Parses URLs with the application's own parser, so a test can hold its results
// against the web engine's.
//   {"op": "url-parse", "cases": [[input, base or null], ...]}
//   -> [href or null (failure), ...]
#include "base/url.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

json parse_all(AppShell&, const json& command) {
  json out = json::array();
  for (const auto& c : command.at("cases")) {
    const std::string input = c.at(0).get<std::string>();
    Result<Url> url =
        c.at(1).is_null() ? Url::parse(input) : Url::parse(input, c.at(1).get<std::string>());
    out.push_back(url ? json(url->href()) : json(nullptr));
  }
  return out;
}

const RegisterOp url_parse("url-parse", parse_all);

}  // namespace
}  // namespace talmo::testhost
