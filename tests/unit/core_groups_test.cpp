// The core groups answer every command the capability set grants to pages.
#include "plugins/core/core_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/context.h"

namespace talmo {
namespace {

TEST(CoreGroups, AnswerEveryGrantedCommand) {
  auto context = build_context();
  ASSERT_TRUE(context) << context.error().message;
  size_t checked = 0;
  for (const auto& [key, rules] : context->capabilities.allowed()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    std::string_view rest = std::string_view(key).substr(7);
    size_t bar = rest.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    std::string_view group = rest.substr(0, bar), command = rest.substr(bar + 1);
    if (group == "tray") continue;  // no tray group on this desktop
    auto names = core::command_names(group);
    EXPECT_NE(std::find(names.begin(), names.end(), command), names.end())
        << key << " is granted but its group does not know it";
    ++checked;
  }
  EXPECT_EQ(checked, 77u);  // the 88 granted keys less the 11 tray commands
}

TEST(CoreGroups, OtherNamesHaveNoCommands) {
  EXPECT_TRUE(core::command_names("tray").empty());
  EXPECT_TRUE(core::command_names("Window").empty());
  EXPECT_FALSE(core::make_core_group("store"));
}

}  // namespace
}  // namespace talmo
