#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <set>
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

// The shell's table and registry with stand-in groups: a group knows a command
// when the table grants it (or it is the channel fetch) and answers "handled".
class Shell {
 public:
  explicit Shell(bool allow_everything = false) {
    env_.invoke_key = kKey;
    env_.app_scheme = "app";
    // The callbacks capture this, so a Shell has to stay where it was built; a copy would still
    // read and record through the first object.
    env_.lookup = [this, allow_everything](const BridgeRequest& r, const RequestOrigin& o) {
      // std::in_place makes an optional that holds an empty rule list, which counts as allowed. A
      // default-constructed optional would hold nothing and mean refusal.
      if (allow_everything) return std::optional<std::vector<const Rule*>>(std::in_place);
      return caps().lookup(r.command, r.window_label, r.webview_label, o);
    };
    // The result has three meanings: nullopt for an unregistered group, false for a group that
    // does not know the command, and true once it has answered. dispatch turns the first two into
    // "plugin ... not found" and "Command ... not found".
    env_.route_group = [this](const std::string& group, BridgeRequest& r,
                              const Responder& responder) -> std::optional<bool> {
      if (!groups_.contains(group)) return std::nullopt;
      // Recorded before the command is checked, so routed also shows commands that the group then
      // turns down.
      routed.push_back(group + " " + r.command);
      const bool known = caps().allowed().contains("plugin:" + group + "|" + r.command) ||
                         (group == "__SHELL_CHANNEL__" && r.command == "fetch");
      if (known) responder.respond(BridgeResponse::ok("handled"));
      return known;
    };
    env_.route_app_command = [](BridgeRequest&, const Responder&) { return false; };
    env_.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
  }

  DispatchEnv& env() { return env_; }

  // The answer text ("handled" or the rejection), or nullopt when unanswered.
  std::optional<std::string> send(const std::string& command, const char* url,
                                  const char* window = "main", const char* key = kKey) {
    BridgeRequest request;
    request.command = command;
    request.url = Url::parse(url).value();
    request.invoke_key = key;
    request.window_label = window;
    request.webview_label = window;
    std::optional<std::string> answer;
    dispatch(std::move(request), Responder([&](BridgeResponse response) {
               // Results and rejections alike arrive as a JSON string, so parsing removes the
               // quotes and escapes. The write goes to a local by reference, so the response has
               // to come before send returns.
               answer = nlohmann::json::parse(response.json).get<std::string>();
             }),
             env_);
    return answer;
  }

  std::vector<std::string> routed;
  std::vector<std::string> diagnostics;

 private:
  DispatchEnv env_;
  // The registered groups: the core ones, the channel group and the services.
  std::set<std::string> groups_ = [] {
    std::set<std::string> names = {"__SHELL_CHANNEL__", "deep-link", "updater", "store"};
    for (std::string_view name : core::core_group_names()) names.emplace(name);
    return names;
  }();
};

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
  // Only the exact lower-case prefix "plugin:" makes a group command, so "PLUGIN:window|title", a
  // bare "plugin" and the empty name all count as app commands.
  for (const char* name : {"foo", "PLUGIN:window|title", "plugin", ""}) {
    for (const Page& page : kPages) {
      Shell shell;
      EXPECT_EQ(shell.send(name, page.url, page.window),
                "Command " + std::string(name) + " not found")
          << name << ", " << page.name;
    }
  }
  // Under an application-command rule they would have to pass the table.
  Shell shell;
  // With the rule on, "foo" is looked up in the table, which does not grant it, so the answer
  // changes from "not found" to "not allowed by ACL".
  shell.env().app_command_rule = true;
  EXPECT_EQ(shell.send("foo", kLocalUrl), acl("foo"));
}

// The fetch needs no grant, so a channel also works on remote pages and in other windows. Who may
// have a body is settled later, by the owner check in ChannelDataQueue.
TEST(Dispatch, ChannelFetchIsNeverRefused) {
  for (const Page& page : kPages) {
    Shell shell;
    EXPECT_EQ(shell.send("plugin:__SHELL_CHANNEL__|fetch", page.url, page.window), "handled")
        << page.name;
  }
  Shell shell;
  shell.env().app_command_rule = true;
  EXPECT_EQ(shell.send("plugin:__SHELL_CHANNEL__|fetch", kRemoteUrl), "handled");
}

TEST(Dispatch, UnknownGroupsAndCommandsAfterTheTable) {
  Shell shell(/*allow_everything=*/true);
  EXPECT_EQ(shell.send("plugin:window|no_such", kRemoteUrl), "Command no_such not found");
  // The command ends at the second bar, so the tail does not appear in the answer.
  EXPECT_EQ(shell.send("plugin:window|no_such|tail", kRemoteUrl), "Command no_such not found");
  EXPECT_EQ(shell.send("plugin:nope|x", kRemoteUrl), "plugin nope not found");
  // A key without a bar gives an empty command name, which leaves two spaces in the text.
  EXPECT_EQ(shell.send("plugin:event", kRemoteUrl), "Command  not found");
}

TEST(Dispatch, WrongInvokeKeyIsDroppedWithOneDiagnosticLine) {
  const std::string wrong = "fedcba9876543210";
  for (const char* command :
       {"plugin:window|title", "plugin:store|get", "foo", "plugin:__SHELL_CHANNEL__|fetch"}) {
    // The third key is the right one with a character added, which catches a comparison that looks
    // only at the leading part.
    for (const std::string& key : {wrong, std::string(), std::string(kKey) + "0"}) {
      Shell shell;
      // The request gets no answer at all, not even a rejection, and the channel fetch is no
      // exception.
      EXPECT_FALSE(shell.send(command, kLocalUrl, "main", key.c_str())) << command;
      EXPECT_TRUE(shell.routed.empty());
      ASSERT_EQ(shell.diagnostics.size(), 1u);
      const std::string& line = shell.diagnostics[0];
      EXPECT_NE(line.find("wrong invoke key"), std::string::npos);
      // Neither the expected key nor the one that was sent may appear in the diagnostic line.
      EXPECT_EQ(line.find(kKey), std::string::npos);
      // Searching for an empty text succeeds at position 0, so this check would fail on every line
      // for the empty key.
      if (!key.empty()) {
        EXPECT_EQ(line.find(key), std::string::npos);
      }
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

TEST(Dispatch, ClassifiesOrigins) {
  struct Case {
    const char* url;
    bool local;
  };
  // A URL is local with the host "localhost" under the app scheme, whatever the port, or with any
  // host under the extra scheme "mine". Parsing lower-cases the scheme, so "APP" matches, while
  // "app:localhost" has a path and no host.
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
      {"mine://anything/", true},
      {"https://service.example/home", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    const Url url = Url::parse(c.url).value();
    const RequestOrigin origin = classify_origin(url, "app", {"mine"});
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
  // The first two rows differ only in the key: the wrong one gives Drop where the right one gives
  // Refuse, so the key is judged before the table.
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
    // needs_body matters only for a request that goes on, so its values in the Drop and Refuse
    // rows are not compared.
    if (c.kind == Verdict::Kind::Route) {
      EXPECT_EQ(verdict.needs_body, c.needs_body) << c.command;
    }
    EXPECT_EQ(shell.diagnostics.size(), c.kind == Verdict::Kind::Drop ? 1u : 0u);
    // judge only decides: even after a Route verdict no group has been called.
    EXPECT_TRUE(shell.routed.empty());
  }

  // An app command the application knows goes on to it.
  Shell shell;
  // This callback lets judge recognise an app command without running it. The request comes from a
  // remote page, so "ping" is routed without any grant, where the unknown "foo" above was refused.
  shell.env().knows_app_command = [](const std::string& name) { return name == "ping"; };
  BridgeRequest request;
  request.command = "ping";
  request.url = Url::parse(kRemoteUrl).value();
  request.invoke_key = kKey;
  EXPECT_EQ(judge(request, shell.env()).kind, Verdict::Kind::Route);
}

}  // namespace
}  // namespace talmo
