#include "bridge/dispatch.h"

#include "config/app_origin.h"

namespace talmo {
namespace {

constexpr std::string_view kGroupPrefix = "plugin:";
constexpr std::string_view kChannelFetch = "plugin:__SHELL_CHANNEL__|fetch";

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

std::string not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace

std::optional<std::vector<const Rule*>> LockedCapabilities::lookup(
    const BridgeRequest& request, const RequestOrigin& origin) const {
  std::lock_guard lock(mutex_);
  return set_.lookup(request.command, request.window_label, request.webview_label, origin);
}

// Compares without an early exit so the time taken does not reveal how much
// of a guessed key was right.
bool same_invoke_key(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::string_view& probe = a.size() == b.size() ? b : a;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ probe[i]);
  return diff == 0;
}

RequestOrigin classify_origin(const Url& url, std::string_view app_scheme) {
  // Same scheme and host as the app-local origin. This also covers every URL
  // that is relative to the application's base URL (same scheme, host and
  // port), since that base is the app-local origin itself.
  const bool app_local = url.scheme() == app_scheme && url.has_host() && url.hostname() == kAppHost;
  return RequestOrigin{.local = app_local, .url = url.href()};
}

Verdict judge(const BridgeRequest& request, const DispatchEnv& env) {
  if (!same_invoke_key(request.invoke_key, env.invoke_key)) return {.kind = Verdict::Kind::Drop};
  const RequestOrigin origin = classify_origin(request.url, env.app_scheme);

  const std::string& name = request.command;
  const bool group_command = name.starts_with(kGroupPrefix);
  if ((group_command || env.capabilities.app_command_rule()) && name != kChannelFetch &&
      !env.capabilities.lookup(request, origin))
    return {.kind = Verdict::Kind::Refuse, .refusal = "Command " + name + " not allowed by ACL"};
  if (!group_command) return {.kind = Verdict::Kind::Refuse, .refusal = not_found(name)};

  // The channel fetch names its data in a header.
  return {.kind = Verdict::Kind::Route, .needs_body = name != kChannelFetch};
}

void route(BridgeRequest request, const Responder& responder, const DispatchEnv& env) {
  auto split = split_name(request.command);
  if (!split) return responder.reject(not_found(request.command));
  request.command = split->command;
  std::optional<bool> known = true;  // a handler that throws knew the command
  reject_on_throw(split->command, responder,
                  [&] { known = env.route_group(split->group, request, responder); });
  if (!known)
    responder.reject("plugin " + split->group + " not found");
  else if (!*known)
    responder.reject(not_found(split->command));
}

}  // namespace talmo
