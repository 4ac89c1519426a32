// Command names have two sources that must agree: the capability set (what
// pages may call) and the core groups' command tables (what answers). Every
// difference between them is listed here with its reason; COMMANDS.md must
// name exactly the commands the tables answer.
#include "plugins/core/core_groups.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config/capability_set.h"

namespace talmo {
namespace {

// Granted groups that no handler serves, so a page asking gets "plugin <group>
// not found".
const std::map<std::string, std::string_view> kUnservedGroups = {
    {"tray", "this desktop puts no icon in a system tray"},
};

// Commands a table answers that no grant reaches (none today).
const std::map<std::string, std::string_view> kUngrantedHandlers = {};

struct Key {
  std::string group;
  std::string command;
  auto operator<=>(const Key&) const = default;
};

// "plugin:<group>|<command>"; the test fails on any other shape.
Key split_key(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  EXPECT_TRUE(key.starts_with(kPrefix)) << key;
  const std::string_view rest = key.substr(std::min(key.size(), kPrefix.size()));
  const size_t bar = rest.find('|');
  EXPECT_NE(bar, std::string_view::npos) << key;
  if (bar == std::string_view::npos) return {};
  return {std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

std::string key_text(const Key& key) {
  return "plugin:" + key.group + "|" + key.command;
}

std::set<Key> granted() {
  auto caps = build_capability_set();
  EXPECT_TRUE(caps) << caps.error().message;
  std::set<Key> keys;
  if (caps)
    for (const auto& [key, rules] : caps->allowed()) keys.insert(split_key(key));
  return keys;
}

std::set<Key> handled() {
  std::set<Key> keys;
  for (std::string_view group : core::core_group_names())
    for (const std::string& command : core::command_names(group))
      keys.insert({std::string(group), command});
  return keys;
}

TEST(CommandNames, EveryGrantedKeyReachesAHandlerOrItsGroupSaysWhyNot) {
  const std::set<Key> handlers = handled();
  std::set<std::string> unserved_seen;
  for (const Key& key : granted()) {
    if (kUnservedGroups.contains(key.group)) {
      unserved_seen.insert(key.group);
      EXPECT_FALSE(core::make_core_group(key.group)) << key.group << " is listed as unserved";
      continue;
    }
    EXPECT_TRUE(handlers.contains(key)) << key_text(key) << " is granted but nothing answers it";
  }
  for (const auto& [group, reason] : kUnservedGroups)
    EXPECT_TRUE(unserved_seen.contains(group)) << group << " is listed but not granted";
}

TEST(CommandNames, EveryHandlerIsGrantedOrSaysWhyNot) {
  const std::set<Key> grants = granted();
  ASSERT_FALSE(grants.empty());
  for (const Key& key : handled()) {
    const std::string text = key_text(key);
    EXPECT_NE(grants.contains(key), kUngrantedHandlers.contains(text))
        << text
        << (grants.contains(key) ? " is granted and listed as ungranted"
                                 : " is answered but no page may call it");
  }
  for (const auto& [text, reason] : kUngrantedHandlers)
    EXPECT_TRUE(handled().contains(split_key(text))) << text << " is listed but not answered";
}

TEST(CommandNames, OnlyCoreGroupsHaveCommands) {
  EXPECT_TRUE(core::command_names("tray").empty());
  EXPECT_TRUE(core::command_names("Window").empty());
  EXPECT_FALSE(core::make_core_group("store"));
}

// The commands COMMANDS.md documents: under each "## <group>" heading, every
// `name` in the first cell of a table row.
std::set<Key> documented() {
  std::ifstream file(TALMO_SOURCE_DIR "/plugins/core/COMMANDS.md");
  EXPECT_TRUE(file) << "COMMANDS.md not found";
  std::set<Key> keys;
  std::string group, line;
  while (std::getline(file, line)) {
    if (line.starts_with("## ")) group = line.substr(3);
    if (group.empty() || !line.starts_with("| `")) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (size_t open = cell.find('`'); open != std::string::npos;) {
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      keys.insert({group, cell.substr(open + 1, close - open - 1)});
      open = cell.find('`', close + 1);
    }
  }
  return keys;
}

TEST(CommandNames, CommandsMdNamesExactlyTheAnsweredCommands) {
  const std::set<Key> docs = documented(), handlers = handled();
  for (const Key& key : handlers)
    EXPECT_TRUE(docs.contains(key)) << key_text(key) << " is answered but not documented";
  for (const Key& key : docs)
    EXPECT_TRUE(handlers.contains(key)) << key_text(key) << " is documented but not answered";
}

}  // namespace
}  // namespace talmo
