#pragma once
// Authorisation of page requests: is the request genuine, which kind of page
// sent it, may that page run the command, and which command group runs it.
// Everything the decision needs comes in through DispatchEnv, so this step
// does not depend on the application layer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "bridge/request.h"
#include "config/capability_set.h"

namespace talmo {

struct DispatchEnv {
  std::string_view invoke_key;
  std::string_view app_scheme;              // the app-local scheme
  std::vector<std::string> custom_schemes;  // schemes the application itself registered
  // The capability lookup for the request's full command name and labels.
  std::function<std::optional<std::vector<const Rule*>>(const BridgeRequest&, const RequestOrigin&)>
      lookup;
  bool app_command_rule = false;
  // Routes to the group; nullopt = no group of that name, false = the group
  // does not know the command.
  std::function<std::optional<bool>(const std::string& group, BridgeRequest&, const Responder&)>
      route_group;
  std::function<bool(BridgeRequest&, const Responder&)> route_app_command;
  // Whether the application knows an app command of that name; none when unset.
  std::function<bool(const std::string& name)> knows_app_command;
  std::function<void(std::string_view line)> diagnostic;
};

// What becomes of a request, settled from its command name, origin and key
// alone, so a request that is dropped or refused never has its body read.
struct Verdict {
  enum class Kind { Drop, Refuse, Route };
  Kind kind = Kind::Route;
  std::string refusal;     // Refuse: the text the page receives
  bool needs_body = true;  // Route: false when the command reads nothing of the body
};

// Whether `invoke_key` is the process's; writes the diagnostic line when not.
bool genuine(std::string_view invoke_key, const DispatchEnv& env);

// Writes the diagnostic line for a dropped request.
Verdict judge(const BridgeRequest& request, const DispatchEnv& env);

// Hands a request that judge() let through to its group or the application.
void route(BridgeRequest request, const Responder& responder, const DispatchEnv& env);

// Judges and routes one request. Every outcome reaches the page through the
// responder, except a wrong invoke key, which is never answered.
void dispatch(BridgeRequest request, Responder responder, const DispatchEnv& env);

// Whether a request's key is the process's invoke key, in constant time.
bool same_invoke_key(std::string_view sent, std::string_view expected);

// Local: the app-local origin (`<app_scheme>://localhost`, any path) or one of
// the application's own custom schemes. Everything else is remote.
RequestOrigin classify_origin(const Url& url, std::string_view app_scheme,
                              const std::vector<std::string>& custom_schemes);

}  // namespace talmo
