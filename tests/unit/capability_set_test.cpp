#include "config/capability_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talmo {
namespace {

const RequestOrigin kLocal{.local = true, .url = "app://localhost/index.html"};
const RequestOrigin kRemote{.local = false, .url = "https://service.example/"};

const CapabilitySet& caps() {
  static const CapabilitySet set = [] {
    auto built = build_capability_set();
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return std::move(built).value();
  }();
  return set;
}

}  // namespace

TEST(CapabilitySet, HoldsTheGrantedKeysInByteOrder) {
  const RuleTable& allowed = caps().allowed();
  ASSERT_EQ(allowed.size(), 88u);
  std::vector<std::string> keys;
  for (const auto& [key, rules] : allowed) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
  EXPECT_EQ(keys.back(), "plugin:window|title");

  std::map<std::string, int> per_group;
  for (const std::string& key : keys) ++per_group[key.substr(7, key.find('|') - 7)];
  const std::map<std::string, int> expected = {{"app", 7},   {"event", 4},   {"image", 5},
                                               {"menu", 22}, {"path", 8},    {"resources", 1},
                                               {"tray", 11}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(per_group, expected);

  for (const auto& [key, rules] : allowed) {
    ASSERT_EQ(rules.size(), 1u) << key;
    const Rule& rule = rules[0];
    EXPECT_FALSE(rule.remote_url) << key;
    ASSERT_EQ(rule.windows.size(), 1u) << key;
    EXPECT_EQ(rule.windows[0].text(), "main");
    EXPECT_TRUE(rule.webviews.empty());
    EXPECT_FALSE(rule.scope);
  }
  EXPECT_TRUE(caps().denied().empty());
  EXPECT_TRUE(caps().command_scopes().empty());
  EXPECT_TRUE(caps().global_scopes().empty());
  EXPECT_FALSE(caps().app_command_rule());
}

TEST(CapabilitySet, ManifestsFollowTheAllowDenyPairRule) {
  const auto& manifests = caps().manifests();
  ASSERT_EQ(manifests.size(), 14u);
  EXPECT_EQ(manifests.begin()->first, "core");
  EXPECT_EQ(manifests.rbegin()->first, "updater");

  size_t permissions = 0;
  for (const auto& [name, manifest] : manifests) {
    permissions += manifest.permissions.size();
    ASSERT_TRUE(manifest.default_set) << name;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope);
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      const bool allow = id.starts_with("allow-");
      const auto& granted = allow ? permission.commands_allow : permission.commands_deny;
      const auto& other = allow ? permission.commands_deny : permission.commands_allow;
      ASSERT_EQ(granted.size(), 1u) << name << ":" << id;
      EXPECT_TRUE(other.empty());
      std::string hyphenated = granted[0];
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated);
    }
  }
  EXPECT_EQ(permissions, 364u);

  EXPECT_TRUE(manifests.at("core").permissions.empty());
  EXPECT_EQ(manifests.at("core:window").permissions.size(), 152u);
  EXPECT_EQ(manifests.at("store").permissions.size(), 28u);
  const std::vector<std::string> menu_head = {"allow-new", "allow-append", "allow-prepend"};
  const auto& menu_defaults = manifests.at("core:menu").default_set->permissions;
  ASSERT_EQ(menu_defaults.size(), 22u);
  EXPECT_TRUE(std::equal(menu_head.begin(), menu_head.end(), menu_defaults.begin()));
  EXPECT_EQ(manifests.at("core:window").permissions.at("allow-is-always-on-top").commands_allow,
            std::vector<std::string>{"is_always_on_top"});
}

TEST(CapabilitySet, LookupServesOnlyLocalPagesInWindowMain) {
  struct Case {
    const char* key;
    const char* window;
    const RequestOrigin& origin;
    bool found;
  };
  const Case cases[] = {
      {"plugin:window|title", "main", kLocal, true},
      {"plugin:tray|new", "main", kLocal, true},
      {"plugin:window|title", "main2", kLocal, false},
      {"plugin:window|title", "Main", kLocal, false},
      {"plugin:window|title", "mai", kLocal, false},
      {"plugin:window|title", "main", kRemote, false},
      {"plugin:window|set_title", "main", kLocal, false},
      {"plugin:store|get", "main", kLocal, false},
      {"plugin:updater|check", "main", kLocal, false},
      {"plugin:deep-link|get_current", "main", kLocal, false},
      {"plugin:Window|title", "main", kLocal, false},
      {"plugin:window|Title", "main", kLocal, false},
  };
  for (const Case& c : cases) {
    const auto rules = caps().lookup(c.key, c.window, c.window, c.origin);
    EXPECT_EQ(rules.has_value(), c.found) << c.key << " in " << c.window;
    if (rules) {
      EXPECT_EQ(rules->size(), 1u);
    }
  }
  // The web-view label alone does not grant: the rule has no web-view pattern.
  EXPECT_FALSE(caps().lookup("plugin:window|title", "other", "main", kLocal));
}

TEST(CapabilitySet, DenialsComeFirstAndRemoteRulesMatchTheUrl) {
  auto rule = [](const char* window, const char* remote) {
    Rule r;
    r.windows.push_back(GlobPattern::compile(window).value());
    if (remote) r.remote_url = GlobPattern::compile(remote).value();
    return r;
  };
  RuleTable allowed, denied;
  allowed["k"].push_back(rule("*", "https://service.example/*"));
  allowed["k"].push_back(rule("w*", nullptr));
  denied["k"].push_back(rule("w2", nullptr));
  const CapabilitySet set(std::move(allowed), std::move(denied), {}, {}, false, {});

  EXPECT_EQ(set.lookup("k", "any", "", kRemote).value_or(std::vector<const Rule*>{}).size(), 1u);
  EXPECT_FALSE(set.lookup("k", "any", "", {.local = false, .url = "https://other.example/"}));
  EXPECT_EQ(set.lookup("k", "w1", "", kLocal).value_or(std::vector<const Rule*>{}).size(), 1u);
  EXPECT_FALSE(set.lookup("k", "w2", "", kLocal));
  EXPECT_TRUE(set.lookup("k", "w2", "", kRemote));  // the denial serves local pages only
}

}  // namespace talmo
