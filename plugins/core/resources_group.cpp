// Closing the handles pages hold (images, menus): the web view's own table
// first, then its window's, then the application's.
#include "bridge/arguments.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/page_resources.h"

namespace talmo::core {

CoreGroup resources_group() {
  return {.commands = {
              {"close", compute([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
                 TALMO_TRY(rid, read_argument<uint32_t>(request, "rid"));
                 if (!close_page_resource(ctx, request, rid))
                   return fail("resource " + std::to_string(rid) + " not found");
                 return nlohmann::json(nullptr);
               })},
          }};
}

}  // namespace talmo::core
