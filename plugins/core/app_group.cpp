#include "app/app_shell.h"
#include "plugins/core/command_table.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CommandHandler app_group() {
  auto reply = [](auto value) {
    return [value](AppShell& shell, const BridgeRequest&, const Responder& responder) {
      responder.respond(BridgeResponse::ok(value(shell)));
    };
  };
  return serve({
      {"version", reply([](AppShell& s) { return s.context().package.version.to_string(); })},
      {"name", reply([](AppShell& s) { return s.context().package.name; })},
      {"shell_version", reply([](AppShell&) { return std::string(TALMO_SHELL_VERSION); })},
      {"identifier", reply([](AppShell& s) { return s.context().config.identity.identifier; })},
      {"bundle_type", reply([](AppShell&) { return std::string("deb"); })},
  });
}

}  // namespace talmo::core
