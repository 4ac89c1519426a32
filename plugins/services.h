#pragma once
// The application's services, in the order the setup hook registers them:
// deep links, updates, stores.

#include <memory>
#include <vector>

#include "plugins/plugin.h"

namespace talmo {

std::vector<std::shared_ptr<Plugin>> make_service_plugins();

}  // namespace talmo
