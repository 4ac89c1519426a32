#include "plugins/core/command_table.h"

#include "base/worker_pool.h"
#include "plugins/command_context.h"

namespace talmo::core {

CommandHandler serve(CommandTable table) {
  auto shared = std::make_shared<const CommandTable>(std::move(table));
  return [shared](CommandContext& ctx, BridgeRequest& request, const Responder& responder) {
    auto it = shared->find(request.command);
    if (it == shared->end()) return false;
    const Command& command = it->second;
    worker_pool().spawn([&command, &ctx, request = std::move(request), responder, shared] {
      reject_on_throw(request.command, responder, [&] { command(ctx, request, responder); });
    });
    return true;
  };
}

void answer_on_main(CommandContext& ctx, const Responder& responder,
                    std::function<BridgeResponse()> work, std::string command) {
  ctx.platform().run_on_main([responder, work = std::move(work), command = std::move(command)] {
    reject_on_throw(command, responder, [&] { responder.respond(work()); });
  });
}

BridgeResponse to_response(const Answer& answer) {
  if (!answer) return BridgeResponse::error_text(answer.error().message);
  return BridgeResponse::ok(*answer);
}

Command compute(AnswerFn fn) {
  return [fn = std::move(fn)](CommandContext& ctx, const BridgeRequest& request,
                              const Responder& responder) {
    responder.respond(to_response(fn(ctx, request)));
  };
}

Command on_main(AnswerFn fn) {
  return [fn = std::move(fn)](CommandContext& ctx, const BridgeRequest& request,
                              const Responder& responder) {
    answer_on_main(
        ctx, responder, [fn, &ctx, request] { return to_response(fn(ctx, request)); },
        request.command);
  };
}

}  // namespace talmo::core
