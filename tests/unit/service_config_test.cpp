/*
 * Feeds updater and deep-link configuration sections to their parsers, both the sections built
 * into the program and hand-written JSON. Accepted sections are checked by their parsed fields,
 * and refused ones by their error text, mostly in full.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "config/context.h"
#include "plugins/deep_link_config.h"
#include "plugins/updater_config.h"

namespace talmo {
namespace {

using nlohmann::json;

// Builds the whole context on each call and returns the section by value, so a test may change its
// copy without affecting another.
json compiled_section(std::string_view name) {
  auto context = build_context();
  EXPECT_TRUE(context);
  return context->config.plugin_config(name);
}

constexpr std::string_view kInsecure =
    "The configured updater endpoint must use a secure protocol like `https`.";

}  // namespace

TEST(UpdaterConfig, CompiledSectionParses) {
  auto config = parse_updater_config(compiled_section("updater"));
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_EQ(config->endpoints[0].scheme(), "https");
  EXPECT_EQ(config->pubkey, kUpdaterPubkey);
  // Stays empty unless the section gives Windows settings; no default object is filled in.
  EXPECT_FALSE(config->windows);
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol ||
               config->dangerous_accept_invalid_certs ||
               config->dangerous_accept_invalid_hostnames);
}

TEST(UpdaterConfig, ActiveKeyChangesNothing) {
  json section = compiled_section("updater");
  const auto with = parse_updater_config(section);
  section.erase("active");
  const auto without = parse_updater_config(section);
  // A text where a boolean might be expected still parses, which shows that the key is ignored and
  // not merely optional.
  section["active"] = "not even a boolean";
  const auto odd = parse_updater_config(section);
  ASSERT_TRUE(with && without && odd);
  EXPECT_EQ(*with, *without);
  EXPECT_EQ(*with, *odd);
}

TEST(UpdaterConfig, AcceptsBothKeySpellings) {
  // The first section uses camelCase keys and the second kebab-case, down to the nested windows
  // keys, and both must give the same result. The plain http endpoint is accepted because the
  // insecure transport flag is set.
  for (const json& section : {
           json{{"pubkey", "k"},
                {"endpoints", {"http://x/"}},
                {"dangerousInsecureTransportProtocol", true},
                {"dangerousAcceptInvalidCerts", true},
                {"dangerousAcceptInvalidHostnames", true},
                {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/S"}}}}},
           json{{"pubkey", "k"},
                {"endpoints", {"http://x/"}},
                {"dangerous-insecure-transport-protocol", true},
                {"dangerous-accept-invalid-certs", true},
                {"dangerous-accept-invalid-hostnames", true},
                {"windows", {{"install-mode", "quiet"}, {"installer-args", {"/S"}}}}},
       }) {
    auto config = parse_updater_config(section);
    ASSERT_TRUE(config) << section << ": " << config.error().message;
    EXPECT_TRUE(config->dangerous_insecure_transport_protocol &&
                config->dangerous_accept_invalid_certs &&
                config->dangerous_accept_invalid_hostnames);
    EXPECT_EQ(config->windows, (UpdaterWindowsConfig{WindowsInstallMode::kQuiet, {"/S"}}));
  }
}

TEST(UpdaterConfig, ValidatesSections) {
  // An empty error means the section parses.
  const std::pair<json, std::string> cases[] = {
      {{{"pubkey", "k"}}, ""},
      {{{"pubkey", "k"}, {"endpoints", json::array()}}, ""},
      {{{"pubkey", "k"},
        {"endpoints", {"http://x/"}},
        {"dangerousInsecureTransportProtocol", true}},
       ""},
      {{{"pubkey", "k"}, {"windows", nullptr}, {"unknown", 1}}, ""},
      {{{"pubkey", "k"}, {"endpoints", {"http://x/"}}}, std::string(kInsecure)},
      {{{"pubkey", "k"}, {"endpoints", {"https://a/", "HTTP://b/"}}}, std::string(kInsecure)},
      {{{"pubkey", "k"},
        {"endpoints", {"http://x/"}},
        {"dangerousInsecureTransportProtocol", false}},
       std::string(kInsecure)},
      {nullptr, "missing field `pubkey`"},
      {{{"endpoints", {"https://a/"}}}, "missing field `pubkey`"},
      {{{"pubkey", 1}}, "invalid type for `pubkey`: expected a text"},
      {{{"pubkey", "k"}, {"endpoints", "https://a/"}},
       "invalid type for `endpoints`: expected a list of URLs"},
      {{{"pubkey", "k"}, {"dangerousAcceptInvalidCerts", "yes"}},
       "invalid type for `dangerousAcceptInvalidCerts`: expected a boolean"},
      {{{"pubkey", "k"}, {"windows", {{"installMode", "silent"}}}},
       "invalid type for `installMode`: expected one of \"basicUi\", \"quiet\", \"passive\""},
      {{{"pubkey", "k"}, {"windows", {{"installerArgs", {1}}}}},
       "invalid type for `installerArgs`: expected a list of texts"},
      {{{"pubkey", "k"},
        {"dangerousInsecureTransportProtocol", true},
        {"dangerous-insecure-transport-protocol", false}},
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {json::array(), "invalid type: expected an object"},
  };
  for (const auto& [section, error] : cases) {
    auto config = parse_updater_config(section);
    // A parsed section yields an empty text, so one comparison covers both outcomes and prints an
    // unexpected error.
    EXPECT_EQ(config ? "" : config.error().message, error) << section;
  }
  // The message ends with a reason from the URL parsing, so just the fixed start is compared.
  auto relative = parse_updater_config({{"pubkey", "k"}, {"endpoints", {"/api/update"}}});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message.rfind("invalid URL in `endpoints`: ", 0), 0u);
}

TEST(DeepLinkConfig, ParsesSections) {
  // The result has two layers: the outer says whether the section was valid, the inner whether
  // there was one. A null section is valid and gives no config.
  auto absent = parse_deep_link_config(nullptr);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  auto compiled = parse_deep_link_config(compiled_section("deep-link"));
  ASSERT_TRUE(compiled && *compiled);
  ASSERT_EQ((*compiled)->desktop.size(), 1u);
  EXPECT_EQ((*compiled)->desktop[0].schemes, std::vector<std::string>{"talmo"});
  EXPECT_TRUE((*compiled)->desktop[0].domains.empty());
  EXPECT_FALSE((*compiled)->desktop[0].name || (*compiled)->desktop[0].role);
  EXPECT_TRUE((*compiled)->mobile.empty());

  // A desktop list may mix an entry that has schemes alone with one that has domains, a name and a
  // role. The scheme b+c.d-e uses the punctuation allowed after the first letter.
  const json list = {
      {"desktop",
       {{{"schemes", {"a", "b+c.d-e"}}},
        {{"domains", {"example.com"}}, {"name", "Viewer"}, {"role", "Editor"}}}},
      {"mobile", {{{"host", "example.com"}, {"pathPrefix", {"/open"}}}}},
  };
  auto parsed = parse_deep_link_config(list);
  ASSERT_TRUE(parsed && *parsed) << parsed.error().message;
  const DeepLinkConfig& config = **parsed;
  ASSERT_EQ(config.desktop.size(), 2u);
  EXPECT_EQ(config.desktop[0].schemes, (std::vector<std::string>{"a", "b+c.d-e"}));
  EXPECT_EQ(config.desktop[1].domains, std::vector<std::string>{"example.com"});
  EXPECT_EQ(config.desktop[1].name, "Viewer");
  EXPECT_EQ(config.desktop[1].role, "Editor");
  ASSERT_EQ(config.mobile.size(), 1u);
  EXPECT_EQ(config.mobile[0]["host"], "example.com");

  // An empty object is not the same as null: it gives a config whose two lists are empty.
  auto empty = parse_deep_link_config(json::object());
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->desktop.empty() && (*empty)->mobile.empty());
}

TEST(DeepLinkConfig, RefusesMalformedSections) {
  const std::pair<json, std::string> cases[] = {
      {{{"desktop", 1}}, "invalid type for `desktop`: expected a protocol entry or a list of them"},
      {{{"desktop", {{"schemes", "talmo"}}}},
       "invalid type for `schemes`: expected a list of texts"},
      {{{"desktop", {{"schemes", {"talmo://"}}}}}, "invalid scheme `talmo://` in `schemes`"},
      {{{"desktop", {{"schemes", {"1x"}}}}}, "invalid scheme `1x` in `schemes`"},
      {{{"desktop", {{"domains", {1}}}}}, "invalid type for `domains`: expected a list of texts"},
      {{{"desktop", {{"name", 5}}}}, "invalid type for `name`: expected a text"},
      {{{"mobile", {{"host", "x"}}}},
       "invalid type for `mobile`: expected a list of associated-domain objects"},
      {"talmo", "invalid type: expected an object"},
  };
  for (const auto& [section, error] : cases) {
    auto config = parse_deep_link_config(section);
    ASSERT_FALSE(config) << section;
    EXPECT_EQ(config.error().message, error) << section;
  }
}

}  // namespace talmo
