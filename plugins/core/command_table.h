#pragma once
// A command group as a table of named commands. Known commands run as tasks
// on the worker pool and answer through the responder; unknown names make the
// group answer false at once.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/command_group.h"

namespace talmo::core {

using Command = std::function<void(AppShell&, const BridgeRequest&, const Responder&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

CommandHandler serve(CommandTable table);

// Runs `work` on the main thread (native objects live there) and answers with
// its result, from whatever thread the command runs on.
void answer_on_main(AppShell& shell, const Responder& responder,
                    std::function<BridgeResponse()> work);

}  // namespace talmo::core
