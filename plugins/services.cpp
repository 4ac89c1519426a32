#include "plugins/services.h"

#include "plugins/deep_link.h"
#include "plugins/store.h"
#include "plugins/updater.h"

namespace talmo {

std::vector<std::shared_ptr<Plugin>> make_service_plugins() {
  // The order fixes the order in which they see loop events.
  return {make_deep_link_plugin(), make_updater_plugin(), make_store_plugin()};
}

}  // namespace talmo
