#include "plugins/services.h"

namespace talmo {

std::vector<std::shared_ptr<Plugin>> make_service_plugins() { return {}; }

}  // namespace talmo
