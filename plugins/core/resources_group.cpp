// Closing the handles pages hold (images, menus): the web view's own table
// first, then its window's, then the application's.
#include "app/app_shell.h"
#include "bridge/arguments.h"
#include "host/window_manager.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CoreGroup resources_group() {
  return {.commands = {
              {"close", compute([](AppShell& shell, const BridgeRequest& request) -> Answer {
                 TALMO_TRY(rid, read_argument<uint32_t>(request, "rid"));
                 bool closed = false;
                 shell.windows().with_window(request.window_label, [&](WindowRecord& r) {
                   closed = r.webview_resources().close(rid) || r.window_resources().close(rid);
                 });
                 if (!closed) closed = shell.resources().close(rid);
                 if (!closed) return fail("resource " + std::to_string(rid) + " not found");
                 return nlohmann::json(nullptr);
               })},
          }};
}

}  // namespace talmo::core
