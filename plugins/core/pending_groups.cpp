// Groups whose commands are not built yet answer false for every name.
#include "plugins/core/command_table.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {

CommandHandler path_group() { return serve({}); }
CommandHandler webview_group() { return serve({}); }
CommandHandler resources_group() { return serve({}); }
CommandHandler image_group() { return serve({}); }
CommandHandler menu_group() { return serve({}); }

}  // namespace talmo::core
