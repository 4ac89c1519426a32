#include "bridge/dispatch.h"

#include <algorithm>

#include "config/app_origin.h"

namespace talmo {
namespace {

constexpr std::string_view kGroupPrefix = "plugin:";
constexpr std::string_view kChannelFetch = "plugin:__SHELL_CHANNEL__|fetch";
constexpr std::string_view kWrongKeyLine =
    "talmo: dropped a page request that carried a wrong invoke key";

struct GroupCommand {
  std::string group;
  std::string command;
};

// "plugin:<group>|<command>[|...]"; nullopt for an app command. The group is
// everything up to the first '|'; the command is empty when there is none.
std::optional<GroupCommand> split_name(std::string_view name) {
  if (!name.starts_with(kGroupPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kGroupPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return GroupCommand{std::string(rest), {}};
  const std::string_view after = rest.substr(bar + 1);
  return GroupCommand{std::string(rest.substr(0, bar)),
                      std::string(after.substr(0, after.find('|')))};
}

}  // namespace

// Compares without an early exit so the time taken does not reveal how much
// of a guessed key was right.
bool same_invoke_key(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::string_view& probe = a.size() == b.size() ? b : a;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ probe[i]);
  return diff == 0;
}

RequestOrigin classify_origin(const Url& url, std::string_view app_scheme,
                              const std::vector<std::string>& custom_schemes) {
  // Same scheme and host as the app-local origin. This also covers every URL
  // that is relative to the application's base URL (same scheme, host and
  // port), since that base is the app-local origin itself.
  const bool app_local = url.scheme() == app_scheme && url.has_host() && url.hostname() == kAppHost;
  const bool own_scheme =
      std::find(custom_schemes.begin(), custom_schemes.end(), url.scheme()) != custom_schemes.end();
  if (app_local || own_scheme) return RequestOrigin{.local = true, .url = url.href()};
  return RequestOrigin{.local = false, .url = url.href()};
}

bool genuine(std::string_view invoke_key, const DispatchEnv& env) {
  if (same_invoke_key(invoke_key, env.invoke_key)) return true;
  env.diagnostic(kWrongKeyLine);
  return false;
}

Verdict judge(const BridgeRequest& request, const DispatchEnv& env) {
  if (!genuine(request.invoke_key, env)) return {.kind = Verdict::Kind::Drop};
  const RequestOrigin origin = classify_origin(request.url, env.app_scheme, env.custom_schemes);

  const std::string& name = request.command;
  const bool group_command = name.starts_with(kGroupPrefix);
  if ((group_command || env.app_command_rule) && name != kChannelFetch &&
      !env.lookup(request, origin))
    return {.kind = Verdict::Kind::Refuse, .refusal = "Command " + name + " not allowed by ACL"};

  if (!group_command && !(env.knows_app_command && env.knows_app_command(name)))
    return {.kind = Verdict::Kind::Refuse, .refusal = "Command " + name + " not found"};

  // The channel fetch names its data in a header.
  return {.kind = Verdict::Kind::Route, .needs_body = name != kChannelFetch};
}

void route(BridgeRequest request, const Responder& responder, const DispatchEnv& env) {
  const std::string name = request.command;
  const auto split = split_name(name);
  if (split) {
    request.command = split->command;
    const auto known = env.route_group(split->group, request, responder);
    if (!known)
      responder.reject("plugin " + split->group + " not found");
    else if (!*known)
      responder.reject("Command " + split->command + " not found");
    return;
  }

  if (!env.route_app_command(request, responder))
    responder.reject("Command " + name + " not found");
}

void dispatch(BridgeRequest request, Responder responder, const DispatchEnv& env) {
  const Verdict verdict = judge(request, env);
  if (verdict.kind == Verdict::Kind::Refuse) return responder.reject(verdict.refusal);
  if (verdict.kind == Verdict::Kind::Route) route(std::move(request), responder, env);
}

}  // namespace talmo
