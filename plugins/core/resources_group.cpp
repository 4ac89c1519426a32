// Closing the handles pages hold (images, menus): the web view's own table
// first, then its window's, then the application's.
#include "app/app_shell.h"
#include "bridge/arguments.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/page_resources.h"

namespace talmo::core {

CoreGroup resources_group() {
  return {.commands = {
              {"close", compute([](AppShell& shell, const BridgeRequest& request) -> Answer {
                 TALMO_TRY(rid, read_argument<uint32_t>(request, "rid"));
                 if (!close_page_resource(shell, request, rid))
                   return fail("resource " + std::to_string(rid) + " not found");
                 return nlohmann::json(nullptr);
               })},
          }};
}

}  // namespace talmo::core
