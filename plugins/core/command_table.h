#pragma once
// A command group as a table of named commands. Known commands run where
// their entry says and answer through the responder; unknown names make the
// group answer false at once.

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/command_group.h"
#include "base/result.h"

namespace talmo::core {

using CommandFn = std::function<void(AppShell&, const BridgeRequest&, const Responder&)>;

// Where a command runs. Requests arrive on the main thread, so each step
// away from it costs a thread hand-off and a later wake-up of the loop.
enum class Runs {
  on_worker,  // may block or take long: a task on the worker pool
  on_main,    // touches native objects: queued to a later turn of the main loop
  in_place,   // a few microseconds of bounded work that blocks on nothing:
              // runs at once on the thread that routes the request
};

struct Command {
  template <class Fn>
  requires std::constructible_from<CommandFn, Fn> Command(Fn fn, Runs where = Runs::on_worker)
      : run(std::move(fn)), runs(where) {}
  CommandFn run;
  Runs runs;
};
using CommandTable = std::map<std::string, Command, std::less<>>;

CommandHandler serve(CommandTable table);

// A command's outcome: a JSON answer, or an error text the page receives.
using Answer = Result<nlohmann::json>;
using AnswerFn = std::function<Answer(AppShell&, const BridgeRequest&)>;

BridgeResponse to_response(const Answer& answer);
// Answers from the worker thread: for work that touches no native object.
Command compute(AnswerFn fn);
// Answers from the main thread, where windows, web views and menus live.
Command on_main(AnswerFn fn);
// Answers at once: for cheap work that touches no native object and never
// blocks (text operations on the arguments, bookkeeping under a short lock).
Command in_place(AnswerFn fn);

// Unwraps a Result inside an AnswerFn, returning its error as the answer.
#define TALMO_TRY(var, expr)                      \
  auto var##_result = (expr);                     \
  if (!var##_result) return var##_result.error(); \
  auto var = std::move(*var##_result)

}  // namespace talmo::core
