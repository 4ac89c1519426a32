#pragma once
// Authorisation of page requests: is the request genuine, which kind of page
// sent it, may that page run the command, and which command group runs it.
// Everything the decision needs comes in through DispatchEnv, so this step
// does not depend on the application layer.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "bridge/request.h"
#include "config/capability_set.h"

namespace talmo {

// The line written, rate-limited, for a request that carried a wrong invoke key.
inline constexpr std::string_view kWrongKeyLine =
    "talmo: dropped a page request that carried a wrong invoke key";

// Hands a request to the command group of that name: nullopt when there is no
// such group, false when the group does not know the command.
using GroupRouter =
    std::function<std::optional<bool>(const std::string& group, BridgeRequest&, const Responder&)>;

// The capability set, which is shared with the application, read under its lock.
class LockedCapabilities {
 public:
  explicit LockedCapabilities(const CapabilitySet& set) : set_(set) {}
  std::optional<std::vector<const Rule*>> lookup(const BridgeRequest& request,
                                                 const RequestOrigin& origin) const;
  bool app_command_rule() const { return set_.app_command_rule(); }

 private:
  const CapabilitySet& set_;
  mutable std::mutex mutex_;
};

struct DispatchEnv {
  std::string_view invoke_key;
  std::string_view app_scheme;  // the app-local scheme
  LockedCapabilities capabilities;
  GroupRouter route_group;
};

// What becomes of a request, settled from its command name, origin and key
// alone, so a request that is dropped or refused never has its body read.
struct Verdict {
  enum class Kind { Drop, Refuse, Route };
  Kind kind = Kind::Route;
  std::string refusal;     // Refuse: the text the page receives
  bool needs_body = true;  // Route: false when the command reads nothing of the body
};

// Drop for a wrong invoke key. The application defines no commands of its
// own, so every app command that passes the table is refused as not found.
Verdict judge(const BridgeRequest& request, const DispatchEnv& env);

// Hands a request that judge() let through to its group; what the group
// throws becomes the request's rejection.
void route(BridgeRequest request, const Responder& responder, const DispatchEnv& env);

// Whether a request's key is the process's invoke key, in constant time.
bool same_invoke_key(std::string_view sent, std::string_view expected);

// Local: the app-local origin (`<app_scheme>://localhost`, any path).
// Everything else is remote: the application registers no schemes of its own.
RequestOrigin classify_origin(const Url& url, std::string_view app_scheme);

}  // namespace talmo
