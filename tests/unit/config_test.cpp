#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "build_settings.h"
#include "config/context.h"

namespace talmo {
namespace {

using nlohmann::json;

// Each character adds six bits, and a byte is taken as soon as eight are waiting. After two
// characters count is 12: the upper eight bits go out and four stay for the next byte. Decoding
// stops at the first '=', and leftover bits are discarded.
std::string base64_decode(std::string_view text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t index = kAlphabet.find(c);
    // The failure is only recorded and the loop goes on, so the returned text has no meaning after
    // this.
    if (index == std::string::npos) ADD_FAILURE() << "not base64: " << c;
    bits = (bits << 6) | static_cast<uint32_t>(index);
    // Bits already used stay in the upper part of the word until later shifts push them out; the
    // mask keeps them out of the new byte.
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xff);
  }
  return out;
}

const Context& context() {
  static const Context built = [] {
    auto c = build_context();
    // The message is recorded before value() is called, so the reason for a failed build reaches
    // the test output first.
    if (!c) ADD_FAILURE() << c.error().message;
    return std::move(c).value();
  }();
  return built;
}

}  // namespace

TEST(CompiledConfig, IdentityAndPackageInfo) {
  const auto& identity = context().config.identity;
  EXPECT_EQ(identity.product_name, "Talmo");
  EXPECT_EQ(identity.version, "0.8.0");
  EXPECT_EQ(identity.identifier, "com.talmo.desktop");

  const PackageInfo& package = context().package;
  EXPECT_EQ(package.name, "Talmo");
  EXPECT_EQ(package.version, (Semver{0, 8, 0, {}, {}}));
  EXPECT_TRUE(package.version.pre.empty() && package.version.build.empty());
  EXPECT_LT(package.version, Semver::parse("0.8.1").value());
  EXPECT_LT(package.version, Semver::parse("1.0.0").value());
  EXPECT_EQ(package.authors, "you");
  EXPECT_EQ(package.description.size(), 11u);
  EXPECT_EQ(package.unit_name, "app");
}

TEST(CompiledConfig, OneMainWindowDifferingFromDefaultsOnlyInTitleAndSize) {
  const auto& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "Talmo");
  EXPECT_EQ(windows[0].width, 1200);
  EXPECT_EQ(windows[0].height, 800);
  // The three known differences are set back to their defaults in a copy, so one comparison covers
  // the other fields without naming them.
  WindowEntry rest = windows[0];
  rest.title = WindowEntry{}.title;
  rest.width = WindowEntry{}.width;
  rest.height = WindowEntry{}.height;
  // Parsing an empty object gives the parser's own defaults. For title, width and height this also
  // ties them to the defaults of WindowEntry{}.
  EXPECT_EQ(rest, parse_window_entry(json::object()).value());
}

TEST(CompiledConfig, SecurityBuildAndPackagingSettings) {
  const ShellConfig& config = context().config;
  const SecuritySettings& security = config.security;
  // Expecting a chain of "or" to be false requires every setting in it to be unset or off.
  EXPECT_FALSE(security.csp || security.dev_csp || security.headers);
  EXPECT_FALSE(security.freeze_prototype || security.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_TRUE(security.asset_protocol.scope.empty() && security.capabilities.empty());
  EXPECT_EQ(security.pattern, SecurityPattern::kBrownfield);
  EXPECT_FALSE(config.tray_icon || config.global_bridge_object);
  EXPECT_TRUE(config.global_scripts.empty());

  EXPECT_EQ(config.build.dev_url.href(), "http://localhost:3000/");
  EXPECT_EQ(config.build.frontend_dist, "../dummy-dist");

  EXPECT_EQ(
      config.packaging.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(config.packaging.copyright || config.packaging.publisher);
  EXPECT_EQ(config.packaging.macos.minimum_system_version, "10.13");
}

TEST(CompiledConfig, ServiceSettings) {
  const ShellConfig& config = context().config;
  // The braces are expected literally: the configuration holds the template, with target and
  // version not yet filled in.
  const std::string endpoint =
      std::string(kServiceOrigin) + "/api/update/{{target}}/{{current_version}}";
  ASSERT_EQ(config.plugins.size(), 2u);
  // The whole JSON value is compared, so an extra or missing key fails as well as a wrong value.
  EXPECT_EQ(config.plugin_config("updater"), (json{{"active", true},
                                                   {"endpoints", json::array({endpoint})},
                                                   {"pubkey", std::string(kUpdaterPubkey)}}));
  EXPECT_EQ(config.plugin_config("deep-link"),
            (json{{"desktop", {{"schemes", json::array({"talmo"})}}}}));
  // A plugin without an entry gives a null value, not an error.
  EXPECT_TRUE(config.plugin_config("store").is_null());
}

// Both settings can be changed at configure time, so only their form is
// checked here, never their value or length.
TEST(CompiledConfig, BuildTimeSettingsHaveTheirForm) {
  EXPECT_TRUE(std::regex_match(std::string(kServiceOrigin),
                               std::regex("https://[a-z0-9-]+(\\.[a-z0-9-]+)*(:[1-9][0-9]*)?")));

  // A minisign public-key file: a comment naming the key id, then the key
  // line ("Ed", the 8-byte id little-endian, the 32-byte key).
  const std::string file = base64_decode(kUpdaterPubkey);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      file, m,
      std::regex("untrusted comment: minisign public key ([0-9A-F]{16})\n([A-Za-z0-9+/]{56})\n")))
      << file;
  const std::string key = base64_decode(m[2].str());
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  uint64_t id = 0;
  for (int i = 9; i >= 2; --i) id = (id << 8) | static_cast<uint8_t>(key[i]);
  EXPECT_EQ(id, std::stoull(m[1].str(), nullptr, 16));
}

TEST(CompiledConfig, DefaultWindowIconIsOpaqueTwoColourPixels) {
  const RgbaImage& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of four bytes each.
  ASSERT_EQ(icon.pixels.size(), 4096u);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < icon.pixels.size(); i += 4) {
    EXPECT_EQ(icon.pixels[i + 3], 255) << "pixel " << i / 4;
    // Packs the three colour bytes into one number, for example 1, 2, 3 into 0x010203, so that the
    // set counts distinct colours.
    colours.insert(icon.pixels[i] << 16 | icon.pixels[i + 1] << 8 | icon.pixels[i + 2]);
  }
  EXPECT_EQ(colours.size(), 2u);
}

}  // namespace talmo
