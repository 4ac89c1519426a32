#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/core/core_groups.h"

namespace talmo {
namespace {

constexpr const char* kKey = "0123456789abcdef";
// The scheme has to match the app_scheme that Shell sets, or these pages would count as remote.
constexpr const char* kLocalUrl = "app://localhost/index.html";
constexpr const char* kRemoteUrl = "https://service.example/home";

struct Page {
  const char* name;
  const char* url;
  const char* window;
  bool granted;  // local page in window "main"
};
// "main2" and "Main" are near misses that fail if labels are matched by prefix or without regard
// to case. The remote page shows that the right window alone is not enough.
const Page kPages[] = {
    {"local main", kLocalUrl, "main", true},
    {"local main2", kLocalUrl, "main2", false},
    {"local Main", kLocalUrl, "Main", false},
    {"remote main", kRemoteUrl, "main", false},
};

const CapabilitySet& caps() {
  static const CapabilitySet set = build_capability_set().value();
  return set;
}

// A table (the shell's unless given) and the shell's registry with stand-in
// groups: a group knows a command when the shell's table grants it (or it is the channel fetch) and
// answers "handled".
class Shell {
 public:
  explicit Shell(const CapabilitySet& capabilities = caps())
      : env_{.invoke_key = kKey,
             .app_scheme = "app",
             .capabilities = LockedCapabilities(capabilities),
             .route_group = [this](const std::string& group, BridgeRequest& r,
                                   const Responder& responder) -> std::optional<bool> {
               if (!groups_.contains(group)) return std::nullopt;
               routed.push_back(group + " " + r.command);
               const bool known = caps().allowed().contains("plugin:" + group + "|" + r.command) ||
                                  (group == "__SHELL_CHANNEL__" && r.command == "fetch");
               if (known) responder.respond(BridgeResponse::ok("handled"));
               return known;
             }} {}

  const DispatchEnv& env() const { return env_; }

  // The answer text ("handled" or the rejection), or nullopt when unanswered:
  // judged, then routed when let through, as the page bridge does.
  std::optional<std::string> send(const std::string& command, const char* url,
                                  const char* window = "main", const char* key = kKey) {
    BridgeRequest request;
    request.command = command;
    request.url = Url::parse(url).value();
    request.invoke_key = key;
    request.window_label = window;
    request.webview_label = window;
    std::optional<std::string> answer;
    const Responder responder([&](BridgeResponse response) {
      answer = nlohmann::json::parse(response.json).get<std::string>();
    });
    const Verdict verdict = judge(request, env_);
    if (verdict.kind == Verdict::Kind::Refuse) responder.reject(verdict.refusal);
    if (verdict.kind == Verdict::Kind::Route) route(std::move(request), responder, env_);
    return answer;
  }

  std::vector<std::string> routed;

 private:
  // The registered groups: the core ones, the channel group and the services.
  std::set<std::string> groups_ = [] {
    std::set<std::string> names = {"__SHELL_CHANNEL__", "deep-link", "updater", "store"};
    for (std::string_view name : core::core_group_names()) names.emplace(name);
    return names;
  }();
  DispatchEnv env_;
};

// A table that makes app commands pass it too, and grants none of them.
const CapabilitySet& app_command_rule_caps() {
  static const CapabilitySet set({}, {}, {}, {}, /*app_command_rule=*/true, {});
  return set;
}

std::string acl(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

}  // namespace

// Which keys are granted is the capability set's business (and its tie to the
// command tables is checked there); here every one of them must reach its
// group, by name alone, for a local page in "main" and for no other page.
TEST(Dispatch, GrantedCommandsRunOnlyForLocalPagesInMain) {
  // With an empty table the loop below would pass without checking anything.
  ASSERT_FALSE(caps().allowed().empty());
  for (const auto& [key, rules] : caps().allowed()) {
    const size_t bar = key.find('|');
    // 7 is the length of "plugin:". In "plugin:window|title" the bar is at 13, which gives the
    // group "window" and the command "title".
    const std::string group = key.substr(7, bar - 7), command = key.substr(bar + 1);
    const bool registered = core::make_core_group(group).has_value();
    for (const Page& page : kPages) {
      Shell shell;
      // The table is asked first, so a page without the grant gets the same refusal whether or not
      // the group exists.
      const std::string expected = !page.granted ? acl(key)
                                   : registered  ? "handled"
                                                 : "plugin " + group + " not found";
      EXPECT_EQ(shell.send(key, page.url, page.window), expected) << key << ", " << page.name;
      if (expected == "handled") {
        // The group sees the command name alone.
        EXPECT_EQ(shell.routed, std::vector<std::string>{group + " " + command});
      }
    }
  }
  // The one granted group this desktop does not register.
  Shell shell;
  EXPECT_EQ(shell.send("plugin:tray|new", kLocalUrl), "plugin tray not found");
}

TEST(Dispatch, UngrantedGroupCommandsAreRefusedFromEveryPage) {
  // Several of these are near misses of "plugin:window|title", with another case, an extra part or
  // a trailing space. The table compares the whole key, so they are refused before a group is
  // reached, even where the group is registered.
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:webview|print",
        "plugin:store|get", "plugin:updater|check", "plugin:deep-link|get_current",
        "plugin:Window|title", "plugin:window|Title", "plugin:window|title|extra",
        "plugin:window|title ", "plugin:event", "plugin:", "plugin:log|log"}) {
    for (const Page& page : kPages) {
      Shell shell;
      EXPECT_EQ(shell.send(key, page.url, page.window), acl(key)) << key << ", " << page.name;
      EXPECT_TRUE(shell.routed.empty());
    }
  }
}

TEST(Dispatch, AppCommandsBypassTheTableAndAreNotFound) {
  for (const char* name : {"foo", "PLUGIN:window|title", "plugin", ""}) {
    for (const Page& page : kPages) {
      Shell shell;
      EXPECT_EQ(shell.send(name, page.url, page.window),
                "Command " + std::string(name) + " not found")
          << name << ", " << page.name;
    }
  }
  // Under an application-command rule they would have to pass the table.
  Shell shell(app_command_rule_caps());
  EXPECT_EQ(shell.send("foo", kLocalUrl), acl("foo"));
}

TEST(Dispatch, ChannelFetchIsNeverRefused) {
  for (const Page& page : kPages) {
    Shell shell;
    EXPECT_EQ(shell.send("plugin:__SHELL_CHANNEL__|fetch", page.url, page.window), "handled")
        << page.name;
  }
  Shell shell(app_command_rule_caps());
  EXPECT_EQ(shell.send("plugin:__SHELL_CHANNEL__|fetch", kRemoteUrl), "handled");
}

TEST(Dispatch, UnknownGroupsAndCommandsAfterTheTable) {
  CapabilitySet granted;
  for (const char* key :
       {"plugin:window|no_such", "plugin:window|no_such|tail", "plugin:nope|x", "plugin:event"})
    ASSERT_TRUE(granted.allow_local(key, "main"));
  Shell shell(granted);
  EXPECT_EQ(shell.send("plugin:window|no_such", kLocalUrl), "Command no_such not found");
  EXPECT_EQ(shell.send("plugin:window|no_such|tail", kLocalUrl), "Command no_such not found");
  EXPECT_EQ(shell.send("plugin:nope|x", kLocalUrl), "plugin nope not found");
  EXPECT_EQ(shell.send("plugin:event", kLocalUrl), "Command  not found");
}

// A handler that throws knew the command; the throw is its request's rejection.
TEST(Dispatch, AGroupThatThrowsRejectsOnlyThatRequest) {
  CapabilitySet granted;
  ASSERT_TRUE(granted.allow_local("plugin:boom|now", "main"));
  DispatchEnv env{.invoke_key = kKey,
                  .app_scheme = "app",
                  .capabilities = LockedCapabilities(granted),
                  .route_group = [](const std::string&, BridgeRequest&, const Responder&)
                      -> std::optional<bool> { throw std::runtime_error("broken"); }};
  BridgeRequest request;
  request.command = "plugin:boom|now";
  request.url = Url::parse(kLocalUrl).value();
  request.invoke_key = kKey;
  request.window_label = request.webview_label = "main";
  std::vector<std::string> answers;
  ASSERT_EQ(judge(request, env).kind, Verdict::Kind::Route);
  route(request, Responder([&](BridgeResponse r) { answers.push_back(r.json); }), env);
  EXPECT_EQ(answers, std::vector<std::string>{R"("command now failed: broken")"});
}

// The line is written by the page bridge, for either transport.
TEST(Dispatch, WrongInvokeKeyIsDroppedUnanswered) {
  const std::string wrong = "fedcba9876543210";
  for (const char* command :
       {"plugin:window|title", "plugin:store|get", "foo", "plugin:__SHELL_CHANNEL__|fetch"}) {
    for (const std::string& key : {wrong, std::string(), std::string(kKey) + "0"}) {
      Shell shell;
      EXPECT_FALSE(shell.send(command, kLocalUrl, "main", key.c_str())) << command;
      EXPECT_TRUE(shell.routed.empty());
    }
  }
  EXPECT_EQ(std::string_view(kWrongKeyLine).find('\n'), std::string_view::npos);
}

TEST(Dispatch, ClassifiesOrigins) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost", true},
      {"app://localhost:8080/x", true},
      {"APP://localhost/x", true},
      {"app://other/index.html", false},
      {"app://LOCALHOST/x", false},  // an opaque host keeps its case
      {"app://localhost.example/", false},
      {"app:localhost", false},
      {"https://localhost/", false},
      {"ipc://localhost/", false},
      {"mine://anything/", false},  // the application registers no schemes of its own
      {"https://service.example/home", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    const Url url = Url::parse(c.url).value();
    const RequestOrigin origin = classify_origin(url, "app");
    EXPECT_EQ(origin.local, c.local) << c.url;
    EXPECT_EQ(origin.url, url.href());
  }
}

}  // namespace talmo

namespace talmo {
namespace {

// What a request becomes is settled without its body, so the transports can
// refuse or drop it before reading a byte of it.
TEST(Judge, SettlesEachRequestFromItsNameOriginAndKey) {
  struct Case {
    const char* command;
    const char* url;
    const char* key;
    Verdict::Kind kind;
    std::string refusal;
    bool needs_body;
  };
  const Case cases[] = {
      {"plugin:event|listen", kRemoteUrl, "wrong", Verdict::Kind::Drop, "", true},
      {"plugin:event|listen", kRemoteUrl, kKey, Verdict::Kind::Refuse,
       "Command plugin:event|listen not allowed by ACL", true},
      {"foo", kRemoteUrl, kKey, Verdict::Kind::Refuse, "Command foo not found", true},
      {"plugin:__SHELL_CHANNEL__|fetch", kRemoteUrl, kKey, Verdict::Kind::Route, "", false},
      {"plugin:event|listen", kLocalUrl, kKey, Verdict::Kind::Route, "", true},
  };
  for (const Case& c : cases) {
    Shell shell;
    BridgeRequest request;
    request.command = c.command;
    request.url = Url::parse(c.url).value();
    request.invoke_key = c.key;
    request.window_label = request.webview_label = "main";
    const Verdict verdict = judge(request, shell.env());
    EXPECT_EQ(verdict.kind, c.kind) << c.command << " " << c.url;
    EXPECT_EQ(verdict.refusal, c.refusal) << c.command;
    if (c.kind == Verdict::Kind::Route) {
      EXPECT_EQ(verdict.needs_body, c.needs_body) << c.command;
    }
    EXPECT_TRUE(shell.routed.empty());
  }
}

}  // namespace
}  // namespace talmo
