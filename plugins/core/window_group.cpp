#include "app/app_shell.h"
#include "host/window_manager.h"
#include "plugins/core/command_table.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {
namespace {

// A query answered from the requesting window, on the main thread.
Command query(std::function<nlohmann::json(WindowRecord&)> read) {
  return [read](AppShell& shell, const BridgeRequest& request, const Responder& responder) {
    answer_on_main(shell, responder, [&shell, read, label = request.window_label] {
      WindowRecord* record = shell.windows().find(label);
      if (!record) return BridgeResponse::error_text("window not found");
      return BridgeResponse::ok(read(*record));
    });
  };
}

}  // namespace

CommandHandler window_group() {
  return serve({
      {"title", query([](WindowRecord& r) { return r.window().title(); })},
      {"scale_factor", query([](WindowRecord& r) { return r.window().scale_factor(); })},
      {"inner_size", query([](WindowRecord& r) {
         uint32_t w, h;
         r.window().inner_size(w, h);
         return nlohmann::json{{"width", w}, {"height", h}};
       })},
      {"is_maximized", query([](WindowRecord& r) { return r.window().is_maximized(); })},
      {"is_focused", query([](WindowRecord& r) { return r.window().is_focused(); })},
      {"internal_toggle_maximize", query([](WindowRecord& r) {
         if (r.window().options().resizable) r.window().toggle_maximize();
         return nlohmann::json(nullptr);
       })},
  });
}

}  // namespace talmo::core
