#pragma once
// The handlers of the core command groups.

#include "app/command_group.h"

namespace talmo::core {

CommandHandler path_group();
CommandHandler event_group();
CommandHandler window_group();
CommandHandler webview_group();
CommandHandler app_group();
CommandHandler resources_group();
CommandHandler image_group();
CommandHandler menu_group();

}  // namespace talmo::core
