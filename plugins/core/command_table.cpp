#include "plugins/core/command_table.h"

#include "app/app_shell.h"
#include "base/worker_pool.h"

namespace talmo::core {

CommandHandler serve(CommandTable table) {
  auto shared = std::make_shared<const CommandTable>(std::move(table));
  return [shared](AppShell& shell, BridgeRequest& request, const Responder& responder) {
    auto it = shared->find(request.command);
    if (it == shared->end()) return false;
    const Command& command = it->second;
    worker_pool().spawn([&command, &shell, request = std::move(request), responder, shared] {
      reject_on_throw(request.command, responder, [&] { command(shell, request, responder); });
    });
    return true;
  };
}

void answer_on_main(AppShell& shell, const Responder& responder,
                    std::function<BridgeResponse()> work, std::string command) {
  shell.platform().run_on_main([responder, work = std::move(work), command = std::move(command)] {
    reject_on_throw(command, responder, [&] { responder.respond(work()); });
  });
}

BridgeResponse to_response(const Answer& answer) {
  if (!answer) return BridgeResponse::error_text(answer.error().message);
  return BridgeResponse::ok(*answer);
}

Command compute(AnswerFn fn) {
  return [fn = std::move(fn)](AppShell& shell, const BridgeRequest& request,
                              const Responder& responder) {
    responder.respond(to_response(fn(shell, request)));
  };
}

Command on_main(AnswerFn fn) {
  return [fn = std::move(fn)](AppShell& shell, const BridgeRequest& request,
                              const Responder& responder) {
    answer_on_main(
        shell, responder, [fn, &shell, request] { return to_response(fn(shell, request)); },
        request.command);
  };
}

}  // namespace talmo::core
