/*
 * Checks the built-in permission data and the lookup that decides whether a command may run. Most
 * tests share one set from build_capability_set, obtained through caps(), and compare its rule
 * table with what its own manifests say should be granted. Lookup takes a command key, a window
 * label, a web-view label and the origin of the request, and returns the matching rules or
 * nothing. The last test builds a small set by hand, because the built-in one has no denials and
 * no remote rules.
 */
#include "config/capability_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace talmo {
namespace {

const RequestOrigin kLocal{.local = true, .url = "app://localhost/index.html"};
const RequestOrigin kRemote{.local = false, .url = "https://service.example/"};

// Built on first use and then shared by the tests, so they must treat it as read-only. The error
// text is read just when the build failed, since a good result has no error to read.
const CapabilitySet& caps() {
  static const CapabilitySet set = [] {
    auto built = build_capability_set();
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return std::move(built).value();
  }();
  return set;
}

// The granted keys are exactly the commands that the `core` default set
// reaches through each group manifest's default set, and nothing else.
std::set<std::string> keys_granted_by_core_defaults() {
  std::set<std::string> keys;
  const auto& manifests = caps().manifests();
  for (const std::string& member : manifests.at("core").default_set->permissions) {
    // A member such as "core:window:default" is cut at its last colon to name the manifest
    // "core:window". Dropping the five characters of "core:" further down leaves "window", which
    // gives keys like "plugin:window|title".
    const std::string name = member.substr(0, member.rfind(':'));
    const PermissionManifest& manifest = manifests.at(name);
    for (const std::string& id : manifest.default_set->permissions)
      for (const std::string& command : manifest.permissions.at(id).commands_allow)
        keys.insert("plugin:" + name.substr(5) + "|" + command);
  }
  return keys;
}

}  // namespace

TEST(CapabilitySet, HoldsTheGrantedKeysInByteOrder) {
  const RuleTable& allowed = caps().allowed();
  std::vector<std::string> keys;
  // Collected in the table's own order, because that order is what the sorted check examines.
  for (const auto& [key, rules] : allowed) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
  EXPECT_EQ(keys.back(), "plugin:window|title");

  // Compared as sets, so both a missing grant and an extra one fail.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), keys_granted_by_core_defaults());

  // Each granted command has a single rule: local pages in window "main", with no web-view pattern
  // and no scope.
  for (const auto& [key, rules] : allowed) {
    ASSERT_EQ(rules.size(), 1u) << key;
    const Rule& rule = rules[0];
    EXPECT_FALSE(rule.remote_url) << key;
    ASSERT_EQ(rule.windows.size(), 1u) << key;
    EXPECT_EQ(rule.windows[0].text(), "main");
    EXPECT_TRUE(rule.webviews.empty());
    EXPECT_FALSE(rule.scope);
  }
  // The built-in set has no denials, scopes or rule for the app's own commands, so a lookup here
  // is decided by the allowed table alone.
  EXPECT_TRUE(caps().denied().empty());
  EXPECT_TRUE(caps().command_scopes().empty());
  EXPECT_TRUE(caps().global_scopes().empty());
  EXPECT_FALSE(caps().app_command_rule());
}

TEST(CapabilitySet, ManifestsFollowTheAllowDenyPairRule) {
  const auto& manifests = caps().manifests();
  EXPECT_EQ(manifests.begin()->first, "core");
  EXPECT_EQ(manifests.rbegin()->first, "updater");

  for (const auto& [name, manifest] : manifests) {
    ASSERT_TRUE(manifest.default_set) << name;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope);
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // The prefix tells which list must hold the command. For example, "allow-is-always-on-top"
      // has "is_always_on_top" among its allowed commands and an empty denied list.
      const bool allow = id.starts_with("allow-");
      const auto& granted = allow ? permission.commands_allow : permission.commands_deny;
      const auto& other = allow ? permission.commands_deny : permission.commands_allow;
      // Has to stop the test on failure, as the first element is read just below.
      ASSERT_EQ(granted.size(), 1u) << name << ":" << id;
      EXPECT_TRUE(other.empty());
      std::string hyphenated = granted[0];
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated);
      // Each command has both halves of the pair.
      EXPECT_TRUE(manifest.permissions.contains((allow ? "deny-" : "allow-") + hyphenated)) << id;
    }
    // A group's default set names only allow-permissions of its own commands.
    if (name == "core") continue;
    // These members are bare ids looked up in the same manifest. The core manifest is skipped
    // because its members name the default sets of other manifests.
    for (const std::string& member : manifest.default_set->permissions) {
      EXPECT_TRUE(member.starts_with("allow-")) << name << ": " << member;
      EXPECT_TRUE(manifest.permissions.contains(member)) << name << ": " << member;
    }
  }

  // The core manifest grants through the default sets of the core:* manifests, all of them.
  EXPECT_TRUE(manifests.at("core").permissions.empty());
  // Gathered from both sides and compared for equality, so a new core:* manifest that the core
  // default set does not mention fails here, as does a mention without a manifest.
  std::set<std::string> core_members, core_manifests;
  for (const std::string& member : manifests.at("core").default_set->permissions)
    core_members.insert(member);
  for (const auto& [name, manifest] : manifests)
    if (name.starts_with("core:")) core_manifests.insert(name + ":default");
  EXPECT_EQ(core_members, core_manifests);

  const std::vector<std::string> menu_head = {"allow-new", "allow-append", "allow-prepend"};
  const auto& menu_defaults = manifests.at("core:menu").default_set->permissions;
  // std::equal reads as many elements as the expected head has, so a shorter list must stop the
  // test first. Just the first three are compared, in order.
  ASSERT_GE(menu_defaults.size(), menu_head.size());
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
  // The window label must match exactly: a longer, a shorter and a differently cased label all
  // fail, and so does a change of case in the key. set_title is refused because it is not among
  // the defaults, and the store, updater and deep-link commands are not granted by the core set.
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
    // The same label is passed for window and web view, so these cases cannot tell which one
    // granted the command; the check after the loop separates them.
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
  // Without a remote pattern the rule serves local pages; with one it serves remote pages whose
  // URL matches.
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

  // The first rule matches any window at this URL, while the second is for local pages, so one
  // rule comes back. value_or turns a refused lookup into an empty list, so the check fails
  // cleanly instead of reading an absent value.
  EXPECT_EQ(set.lookup("k", "any", "", kRemote).value_or(std::vector<const Rule*>{}).size(), 1u);
  EXPECT_FALSE(set.lookup("k", "any", "", {.local = false, .url = "https://other.example/"}));
  // Here the roles swap: the remote rule does not apply to a local page, and "w*" matches "w1".
  EXPECT_EQ(set.lookup("k", "w1", "", kLocal).value_or(std::vector<const Rule*>{}).size(), 1u);
  // "w*" would allow this window too, but the denial for "w2" is decisive.
  EXPECT_FALSE(set.lookup("k", "w2", "", kLocal));
  EXPECT_TRUE(set.lookup("k", "w2", "", kRemote));  // the denial serves local pages only
}

}  // namespace talmo
