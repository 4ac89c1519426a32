#pragma once
// The command groups every AppShell starts with.

#include <memory>
#include <vector>

#include "plugins/plugin.h"

namespace talmo {

// path, event, window, webview, app, resources, image, menu — in that order.
std::vector<std::shared_ptr<Plugin>> make_core_plugins();
// The channel group, whose fetch hands large channel messages to pages.
std::shared_ptr<Plugin> make_channel_plugin();

}  // namespace talmo
