/*
 * Runs the URL parser against a JSON file of conformance cases. Each object is parsed, with its
 * base if it has one, and compared field by field; the first mismatch comes back as text, and an
 * empty text means a pass. The test reports every failing case and goes on, then prints a total.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/url.h"

namespace talmo {
namespace {

std::string str(const nlohmann::json& value) {
  return value.get<std::string>();
}

// Returns "" when the parsed URL matches every expected field, else a
// description of the first mismatch.
std::string check_case(const nlohmann::json& test) {
  // Input and base must both exist in the case, since reading a missing key from a const JSON
  // object is undefined.
  const std::string input = str(test["input"]);
  std::optional<Url> base;
  if (!test["base"].is_null()) {
    auto parsed = Url::parse(str(test["base"]));
    // A base that cannot be parsed is a correct outcome when the case expects failure.
    if (!parsed) return test.value("failure", false) ? "" : "base failed to parse";
    base = *parsed;
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  if (test.value("failure", false))
    return url ? "parsed as " + url->href() + " but should fail" : "";
  if (!url) return "failed: " + url.error().message;

  // The port is an optional number but is compared as text, with "" standing for none.
  std::string port = url->port() ? std::to_string(*url->port()) : "";
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},
      {"protocol", url->protocol()},
      {"username", std::string(url->username())},
      {"password", std::string(url->password())},
      {"host", std::string(url->host())},
      {"hostname", std::string(url->hostname())},
      {"port", port},
      {"pathname", std::string(url->pathname())},
      {"search", std::string(url->search())},
      {"hash", std::string(url->hash())},
      {"origin", url->origin()},
  };
  for (const auto& [name, actual] : fields) {
    // A field the case does not list is not checked.
    if (!test.contains(name)) continue;
    if (str(test[name]) != actual)
      return std::string(name) + ": got \"" + actual + "\", want \"" + str(test[name]) + "\"";
  }
  return "";
}

TEST(UrlWpt, PassesConformanceCases) {
  std::ifstream file(TALMO_TEST_DATA_DIR "/url/urltestdata.json");
  ASSERT_TRUE(file) << "missing urltestdata.json";
  std::stringstream text;
  text << file.rdbuf();
  const auto cases = nlohmann::json::parse(text.str());

  int total = 0, passed = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string input = str(test["input"]);
    std::string problem = check_case(test);
    EXPECT_TRUE(problem.empty()) << "input \"" << input << "\" base " << test["base"].dump() << ": "
                                 << problem;
    if (problem.empty()) ++passed;
  }
  std::cout << "URL conformance: " << passed << " of " << total << " cases pass\n";
  // Without this, a data file with few or no cases would pass.
  EXPECT_GT(total, 800);
}

}  // namespace
}  // namespace talmo
