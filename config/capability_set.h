#pragma once
// The compiled-in table that decides which page may run which bridge command.
// Every entry is already resolved to a single command key
// ("plugin:<group>|<command>"); the permission manifests it was derived from
// are kept beside it but no decision reads them.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/glob.h"
#include "base/result.h"

namespace talmo {

// Where a request comes from: a page of the app-local scheme, or a remote URL.
struct RequestOrigin {
  bool local = false;
  std::string url;  // the request URL (href); meaningful for remote requests
};

struct Rule {
  // Absent: the rule serves local pages. Present: remote pages whose URL matches.
  std::optional<GlobPattern> remote_url;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<uint64_t> scope;  // key into CapabilitySet::command_scopes
};

struct Scope {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  Scope scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in stored order
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope;
};

// std::string orders byte-wise (char_traits compares as unsigned char), which
// is the order the tables are defined in.
using RuleTable = std::map<std::string, std::vector<Rule>, std::less<>>;

class CapabilitySet {
 public:
  // Empty: grants nothing. The context holds one until the real set is made.
  CapabilitySet() = default;
  CapabilitySet(RuleTable allowed, RuleTable denied, std::map<uint64_t, Scope> command_scopes,
                std::map<std::string, Scope> global_scopes, bool app_command_rule,
                std::map<std::string, PermissionManifest> manifests);

  // The rules of `key` that apply to this page, or nothing when a denial
  // applies or no allowed rule does. Pointers stay valid as long as the set.
  std::optional<std::vector<const Rule*>> lookup(std::string_view key,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const RequestOrigin& origin) const;

  // True when commands outside any group must also pass the table.
  bool app_command_rule() const { return app_command_rule_; }

  const RuleTable& allowed() const { return allowed_; }
  const RuleTable& denied() const { return denied_; }
  const std::map<uint64_t, Scope>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, Scope>& global_scopes() const { return global_scopes_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }

  // Grants `key` to local pages of windows matching `window_pattern`. For
  // contexts assembled before start-up (tests); the running set never changes.
  Result<void> allow_local(std::string key, std::string_view window_pattern);

 private:
  RuleTable allowed_;
  RuleTable denied_;
  std::map<uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope> global_scopes_;
  bool app_command_rule_ = false;
  std::map<std::string, PermissionManifest> manifests_;
};

// Builds the application's table from its constants: the permission manifests,
// then one local rule for window "main" per command granted by the `core`
// default set. Fails only when a window pattern does not compile.
Result<CapabilitySet> build_capability_set();

}  // namespace talmo
