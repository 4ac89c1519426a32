// The service plugins' registration, the deep-link activity rules and the
// store's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_shell.h"
#include "app/setup_hook.h"
#include "config/context.h"
#include "plugins/deep_link.h"
#include "plugins/store.h"
#include "plugins/updater.h"

namespace talmo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

Context compiled_context() {
  auto context = build_context();
  EXPECT_TRUE(context);
  return std::move(context).value();
}

// A shell that is never built: enough for registration, which touches only
// the configuration, the registry and managed state.
struct UnbuiltShell {
  explicit UnbuiltShell(Context context = compiled_context())
      : shell(std::move(context), "", ShellOptions{}) {}
  AppShell shell;
};

// Covers everything up to the parser's own message; the expected errors are this prefix plus the
// text for the bad section.
constexpr const char* kSectionError =
    "failed to initialize plugin `updater`: the section `plugins.updater` cannot be deserialised "
    "from the shell configuration: ";

TEST(UpdaterPlugin, RegistrationFollowsTheSection) {
  const json compiled = compiled_context().config.plugin_config("updater");
  struct Case {
    const char* what;
    json section;
    std::string error;  // empty: registers
  };
  // An absent section arrives as null and fails on the required pubkey, the same as an object
  // without that key.
  const Case cases[] = {
      {"compiled-in", compiled, ""},
      {"empty endpoint list", {{"pubkey", "k"}, {"endpoints", json::array()}}, ""},
      {"http allowed by the flag",
       {{"pubkey", "k"},
        {"endpoints", {"http://u.example/"}},
        {"dangerousInsecureTransportProtocol", true}},
       ""},
      {"kebab-case flag",
       {{"pubkey", "k"},
        {"endpoints", {"http://u.example/"}},
        {"dangerous-insecure-transport-protocol", true}},
       ""},
      {"http without the flag",
       {{"pubkey", "k"}, {"endpoints", {"https://u.example/", "http://u.example/"}}},
       std::string(kSectionError) +
           "The configured updater endpoint must use a secure protocol like `https`."},
      {"no section", nullptr, std::string(kSectionError) + "missing field `pubkey`"},
      {"missing pubkey",
       {{"endpoints", json::array()}},
       std::string(kSectionError) + "missing field `pubkey`"},
      {"wrong type",
       {{"pubkey", "k"}, {"dangerousAcceptInvalidCerts", "yes"}},
       std::string(kSectionError) +
           "invalid type for `dangerousAcceptInvalidCerts`: expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new shell for each row, so the names and state left by one registration cannot affect the
    // next.
    UnbuiltShell s;
    auto registered = s.shell.plugins().add(s.shell.commands(), make_updater_plugin(), c.section);
    auto state = s.shell.state().try_get<UpdateServiceState>();
    if (c.error.empty()) {
      ASSERT_TRUE(registered) << registered.error().message;
      ASSERT_TRUE(state);
      EXPECT_EQ(s.shell.plugins().names(), std::vector<std::string>{"updater"});
    } else {
      ASSERT_FALSE(registered);
      EXPECT_EQ(registered.error().message, c.error);
      // A failed registration must leave no trace: neither the managed state nor the plugin's
      // name.
      EXPECT_FALSE(state);
      EXPECT_TRUE(s.shell.plugins().names().empty());
    }
  }
}

TEST(UpdaterPlugin, ActiveKeyChangesNothing) {
  json section = compiled_context().config.plugin_config("updater");
  // Without this key in the compiled section, the erase below would change nothing and the
  // comparison would prove nothing.
  ASSERT_TRUE(section.contains("active"));
  UnbuiltShell with, without;
  ASSERT_TRUE(with.shell.plugins().add(with.shell.commands(), make_updater_plugin(), section));
  section.erase("active");
  ASSERT_TRUE(
      without.shell.plugins().add(without.shell.commands(), make_updater_plugin(), section));
  EXPECT_EQ(with.shell.state().get<UpdateServiceState>().config,
            without.shell.state().get<UpdateServiceState>().config);
}

TEST(SetupHook, FailedRegistrationStopsBeforeLaterServicesAndNavigation) {
  Context context = compiled_context();
  // Replaces the endpoint list with one plain http address, which the updater refuses at
  // registration.
  context.config.plugins["updater"]["endpoints"] = {"http://u.example/update"};
  UnbuiltShell s(std::move(context));
  // The shell is not built, so reaching the navigation would crash.
  auto result = make_setup_hook("https://service.example")(s.shell);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            std::string(kSectionError) +
                "The configured updater endpoint must use a secure protocol like `https`.");
  // The services register in order: deep-link succeeds before the updater and stays registered,
  // while the store, which comes later, does not get to set up its state.
  EXPECT_EQ(s.shell.plugins().names(), std::vector<std::string>{"deep-link"});
  EXPECT_FALSE(s.shell.state().try_get<StoreRegistry>());
}

TEST(ServicePlugins, DeepLinkAndStoreSectionsAtRegistration) {
  UnbuiltShell s;
  const auto& config = s.shell.context().config;
  ASSERT_TRUE(s.shell.plugins().add(s.shell.commands(), make_deep_link_plugin(),
                                    config.plugin_config("deep-link")));
  auto& links = s.shell.state().get<DeepLinkState>();
  EXPECT_FALSE(links.current());
  ASSERT_TRUE(links.config());
  EXPECT_EQ(links.config()->desktop.at(0).schemes, std::vector<std::string>{"talmo"});

  // The plugin name is already registered in this shell, yet the error is the one for the section.
  // Its end depends on the parser, so the start alone is compared.
  auto bad =
      s.shell.plugins().add(s.shell.commands(), make_deep_link_plugin(), json{{"desktop", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().message.rfind(
          "failed to initialize plugin `deep-link`: the section `plugins.deep-link` cannot be "
          "deserialised from the shell configuration: ",
          0),
      0u)
      << bad.error().message;

  ASSERT_TRUE(s.shell.plugins().add(s.shell.commands(), make_store_plugin(),
                                    config.plugin_config("store")));
  EXPECT_TRUE(s.shell.state().get<StoreRegistry>().open_stores.empty());
}

TEST(StorePath, StaysInsideTheDataDirectory) {
  const fs::path data = "/home/u/.local/share/com.talmo.desktop";
  struct Case {
    std::string path;
    std::string resolved;  // empty: refused
  };
  // Dot segments are dropped, and an absolute path inside the data directory is kept as it is. The
  // directory com.talmo.desktop-evil shares the text prefix but is a sibling, so a plain prefix
  // comparison of strings would let it in. Empty text, `.` and `a/` name no file, and the length 3
  // keeps the zero byte within the last path.
  const Case cases[] = {
      {"settings.json", data.string() + "/settings.json"},
      {"a/./b/settings.json", data.string() + "/a/b/settings.json"},
      {data.string() + "/x.json", data.string() + "/x.json"},
      {"../settings.json", ""},
      {"a/../../settings.json", ""},
      {"a/../b.json", ""},  // `..` is refused even where it would stay inside
      {data.string() + "/../other/x.json", ""},
      {"/etc/passwd", ""},
      {"/home/u/.local/share/com.talmo.desktop-evil/x.json", ""},
      {"", ""},
      {".", ""},
      {"a/", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_store_path(data, c.path);
    if (c.resolved.empty()) {
      EXPECT_FALSE(resolved) << c.path << " -> " << resolved->string();
    } else {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error().message;
      EXPECT_EQ(resolved->string(), c.resolved);
    }
  }
}

class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and a leftover directory from an earlier process
    // with the same id is removed before use. The directory is not created here.
    dir_ = fs::temp_directory_path() / ("talmo-store-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Each call makes a separate Store over the same file path, so two of them share data through
  // the file alone.
  Store open(json defaults = json::object()) {
    return Store(dir_ / "nested" / "s.json", std::move(defaults), json_store_serializer(),
                 json_store_deserializer());
  }
  std::string file_text() {
    std::ifstream in(dir_ / "nested" / "s.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(StoreFileTest, SavesPrettyJsonAndReloadsIt) {
  Store store = open({{"theme", "light"}});
  ASSERT_TRUE(store.reload());  // no file yet: the defaults
  EXPECT_EQ(store.get("theme"), json("light"));
  auto changes = store.set("size", {{"w", 2}});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(store.set("size", {{"w", 2}}).empty());  // same value: no change
  // No test code has made the nested directory, so the store has to create it before it writes.
  ASSERT_TRUE(store.save());
  // Keys come out sorted, with size before theme although it was set later, indented by two spaces
  // and without a final newline.
  EXPECT_EQ(file_text(), "{\n  \"size\": {\n    \"w\": 2\n  },\n  \"theme\": \"light\"\n}");

  // Opened without defaults, so both entries must come from the file, which shows that save also
  // writes defaults that were not changed.
  Store again = open();
  ASSERT_TRUE(again.reload());
  EXPECT_EQ(again.entries(), store.entries());

  // Reset returns to the defaults and reports exactly the keys that changed.
  auto reset = store.reset();
  // theme still has its default value, so it is not reported; size has no default and is reported
  // as gone.
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].key, "size");
  EXPECT_FALSE(reset[0].exists);
  EXPECT_EQ(store.erase("theme").size(), 1u);
  EXPECT_TRUE(store.erase("theme").empty());
  EXPECT_EQ(store.length(), 0u);
}

TEST_F(StoreFileTest, AFileThatIsNotAnObjectIsRefusedAndKept) {
  for (const char* contents : {"[1, 2]", "{broken"}) {
    fs::create_directories(dir_ / "nested");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // reload reads it.
    std::ofstream(dir_ / "nested" / "s.json") << contents;
    Store store = open({{"k", 1}});
    EXPECT_FALSE(store.reload()) << contents;
    // A failed reload leaves the entries as they were, here the defaults, and does not touch the
    // file.
    EXPECT_EQ(store.entries(), json({{"k", 1}}));
    EXPECT_EQ(file_text(), contents);
  }
}

}  // namespace
}  // namespace talmo
