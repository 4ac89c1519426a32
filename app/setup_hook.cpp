#include "app/setup_hook.h"

#include "base/fault.h"
#include "host/window_manager.h"
#include "plugins/services.h"

namespace talmo {

SetupHook make_setup_hook(std::string service_origin, RetryTiming retry) {
  return [service_origin, retry](AppShell& shell) -> Result<void> {
    // Services are registered strictly before the navigation.
    for (auto& service : make_service_plugins())
      if (auto ok = shell.register_plugin(std::move(service)); !ok) return ok;
    auto target = Url::parse(service_origin);
    if (!target) fault("the service origin `" + service_origin + "` is not a valid URL");
    WindowRecord* main = shell.windows().find("main");
    if (!main || !main->webview()) return {};
    // On the main thread the load starts at once and replaces the fallback page.
    main->load_service(target->href(), retry);
    return {};
  };
}

}  // namespace talmo
