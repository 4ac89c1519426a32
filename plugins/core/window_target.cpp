#include "plugins/core/window_target.h"

#include "bridge/arguments.h"

namespace talmo::core {

Result<TargetWindow> target_window(WindowAccess& windows, const BridgeRequest& request) {
  auto label = read_optional_argument<std::string>(request, "label");
  if (!label) return label.error();
  std::string name = label->value_or(request.window_label);
  platform::Window* window = windows.window(name);
  if (!window) return fail("window `" + name + "` not found");
  return TargetWindow{std::move(name), window};
}

}  // namespace talmo::core
