// The plugin registry: initialise first, then replace by name; order is
// registration order; failures leave the list as it was.
#include "app/plugin_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app_shell.h"

namespace talmo {
namespace {

// A plugin whose initialize runs a function given by the test, which can record its config, look
// at the state around it or fail. Without one it succeeds.
class FakePlugin final : public Plugin {
 public:
  using Init = std::function<Result<void>(const nlohmann::json&)>;
  FakePlugin(std::string name, Init init = {}) : name_(std::move(name)), init_(std::move(init)) {}
  std::string_view name() const override { return name_; }
  Result<void> initialize(CommandContext&, const nlohmann::json& config) override {
    // An empty std::function throws when called, so it is tested first.
    return init_ ? init_(config) : Result<void>{};
  }

 private:
  std::string name_;
  Init init_;
};

// The tests add to registry directly and use shell only for its command context. The last one goes
// through shell.register_plugin instead, which works on the shell's own registry and looks up the
// config section.
struct PluginRegistryTest : ::testing::Test {
  Context context_with_sections() {
    Context context;
    // Only "configured" has a section; a plugin of any other name has none to find.
    context.config.plugins["configured"] = {{"level", 3}};
    return context;
  }
  AppShell shell{context_with_sections(), "key", {}};
  PluginRegistry registry;
};

TEST_F(PluginRegistryTest, KeepsRegistrationOrder) {
  for (const char* name : {"path", "event", "window"})
    ASSERT_TRUE(registry.add(shell.commands(), std::make_shared<FakePlugin>(name), nullptr).ok());
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"path", "event", "window"}));
}

TEST_F(PluginRegistryTest, ReplacesASameNamedPluginOnlyAfterTheNewOneInitialised) {
  auto first = std::make_shared<FakePlugin>("store");
  // A weak pointer watches the plugin without keeping it alive. The only strong one is moved into
  // the registry, so expired() tells whether the registry has let go.
  std::weak_ptr<Plugin> first_alive = first;
  ASSERT_TRUE(registry.add(shell.commands(), std::move(first), nullptr).ok());
  ASSERT_TRUE(registry.add(shell.commands(), std::make_shared<FakePlugin>("other"), nullptr).ok());

  bool earlier_present_during_init = false;
  // Runs inside add, while the new plugin initialises, and notes whether the old one still exists
  // at that moment. Releasing it earlier would leave nothing to fall back on if this one failed.
  auto second = std::make_shared<FakePlugin>("store", [&](const nlohmann::json&) {
    earlier_present_during_init = !first_alive.expired();
    return Result<void>{};
  });
  // Taken before the move empties second, and used only to compare identity below.
  Plugin* second_ptr = second.get();
  ASSERT_TRUE(registry.add(shell.commands(), std::move(second), nullptr).ok());

  EXPECT_TRUE(earlier_present_during_init);
  EXPECT_TRUE(first_alive.expired()) << "the replaced plugin is released";
  // The replacement goes to the end of the list.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"other", "store"}));
  EXPECT_EQ(registry.find("store").get(), second_ptr);
}

TEST_F(PluginRegistryTest, AFailingPluginIsNotAddedAndLeavesTheEarlierOne) {
  auto first = std::make_shared<FakePlugin>("store");
  Plugin* first_ptr = first.get();
  ASSERT_TRUE(registry.add(shell.commands(), std::move(first), nullptr).ok());
  // The plugin gives just the reason; add puts the plugin's name in front of it.
  auto refuse = [](const nlohmann::json&) -> Result<void> { return fail("disk is full"); };

  auto replaced =
      registry.add(shell.commands(), std::make_shared<FakePlugin>("store", refuse), nullptr);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().message, "failed to initialize plugin `store`: disk is full");
  EXPECT_EQ(registry.find("store").get(), first_ptr);

  // Under a name not yet taken, a failure must leave no entry at all, so the list still holds only
  // "store".
  auto fresh =
      registry.add(shell.commands(), std::make_shared<FakePlugin>("updater", refuse), nullptr);
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().message, "failed to initialize plugin `updater`: disk is full");
  EXPECT_EQ(registry.names(), std::vector<std::string>{"store"});
}

TEST_F(PluginRegistryTest, ShellHandsEachPluginItsOwnSectionOrNull) {
  // bare_seen starts as a string so that finding null later proves initialize was called with
  // null. Left at its default it would be null either way.
  nlohmann::json configured_seen, bare_seen = "unset";
  // The inner lambda refers to the caller's variable, not to the parameter, so it stays valid
  // after record returns.
  auto record = [](nlohmann::json& into) {
    return [&into](const nlohmann::json& config) {
      into = config;
      return Result<void>{};
    };
  };
  ASSERT_TRUE(
      shell.register_plugin(std::make_shared<FakePlugin>("configured", record(configured_seen)))
          .ok());
  ASSERT_TRUE(shell.register_plugin(std::make_shared<FakePlugin>("bare", record(bare_seen))).ok());
  // The plugin gets the content of its section, without the name around it.
  EXPECT_EQ(configured_seen, (nlohmann::json{{"level", 3}}));
  EXPECT_TRUE(bare_seen.is_null());
  EXPECT_EQ(shell.plugins().names(), (std::vector<std::string>{"configured", "bare"}));
}

}  // namespace
}  // namespace talmo
