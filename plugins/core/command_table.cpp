/*
 * Turns a table of named commands into the handler of a command group. The handler looks up the
 * request's name, answers false for an unknown one, and otherwise packs the command, request and
 * responder into a task that runs in place, on the main loop or on the worker pool. The wrappers
 * at the end build table entries from functions that return an Answer, which to_response turns
 * into a reply.
 */
#include "plugins/core/command_table.h"

#include "app/app_shell.h"
#include "base/worker_pool.h"

namespace talmo::core {
namespace {

void run_guarded(const Command& command, AppShell& shell, const BridgeRequest& request,
                 const Responder& responder) {
  reject_on_throw(request.command, responder, [&] { command.run(shell, request, responder); });
}

}  // namespace

CommandHandler serve(CommandTable table) {
  auto shared = std::make_shared<const CommandTable>(std::move(table));
  return [shared](AppShell& shell, BridgeRequest& request, const Responder& responder) {
    auto it = shared->find(request.command);
    // This returns before the request is moved from, so it is still whole for the caller.
    if (it == shared->end()) return false;
    const Command& command = it->second;
    // The task may run after this handler has returned. It owns the request and responder, and its
    // copy of shared keeps the table alive, because command is a reference into it. The shell is
    // held by reference and must outlive queued tasks.
    auto task = [&command, &shell, request = std::move(request), responder, shared] {
      run_guarded(command, shell, request, responder);
    };
    switch (command.runs) {
      case Runs::in_place:
        task();
        break;
      case Runs::on_main:
        // Never inside the transport's own callback: the command may close the
        // very web view whose request is being handled.
        if (shell.platform().is_main_thread())
          shell.platform().post(std::move(task));
        else
          shell.platform().run_on_main(std::move(task));
        break;
      case Runs::on_worker:
        worker_pool().spawn(std::move(task));
        break;
    }
    return true;
  };
}

BridgeResponse to_response(const Answer& answer) {
  if (!answer) return BridgeResponse::error_text(answer.error().message);
  return BridgeResponse::ok(*answer);
}

namespace {

Command answering(AnswerFn fn, Runs where) {
  return {[fn = std::move(fn)](AppShell& shell, const BridgeRequest& request,
                               const Responder& responder) {
            responder.respond(to_response(fn(shell, request)));
          },
          where};
}

}  // namespace

Command compute(AnswerFn fn) {
  return answering(std::move(fn), Runs::on_worker);
}

// The command itself is queued to the main loop by serve(), so it answers there directly.
Command on_main(AnswerFn fn) {
  return answering(std::move(fn), Runs::on_main);
}

Command in_place(AnswerFn fn) {
  return answering(std::move(fn), Runs::in_place);
}

}  // namespace talmo::core
