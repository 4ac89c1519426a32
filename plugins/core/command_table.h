#pragma once
// A command group as a table of named commands. Known commands run as tasks
// on the worker pool and answer through the responder; unknown names make the
// group answer false at once.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "plugins/command_group.h"

namespace talmo::core {

using Command = std::function<void(CommandContext&, const BridgeRequest&, const Responder&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

CommandHandler serve(CommandTable table);

// Runs `work` on the main thread (native objects live there) and answers with
// its result, from whatever thread the command runs on. What `work` throws
// rejects the request of `command`.
void answer_on_main(CommandContext& ctx, const Responder& responder,
                    std::function<BridgeResponse()> work, std::string command);

// A command's outcome: a JSON answer, or an error text the page receives.
using Answer = Result<nlohmann::json>;
using AnswerFn = std::function<Answer(CommandContext&, const BridgeRequest&)>;

BridgeResponse to_response(const Answer& answer);
// Answers from the worker thread: for work that touches no native object.
Command compute(AnswerFn fn);
// Answers from the main thread, where windows, web views and menus live.
Command on_main(AnswerFn fn);

// Unwraps a Result inside an AnswerFn, returning its error as the answer.
#define TALMO_TRY(var, expr)                      \
  auto var##_result = (expr);                     \
  if (!var##_result) return var##_result.error(); \
  auto var = std::move(*var##_result)

}  // namespace talmo::core
