/*
 * Turns a request into the window record it acts on, or into an error that names the label.
 */
#include "plugins/core/window_target.h"

#include "bridge/arguments.h"

namespace talmo::core {

Result<WindowRecord*> target_window(WindowManager& windows, const BridgeRequest& request) {
  auto label = read_optional_argument<std::string>(request, "label");
  if (!label) return label.error();
  // A failed read has already returned; only an absent `label` falls back to the requesting
  // window.
  const std::string name = label->value_or(request.window_label);
  WindowRecord* record = windows.find(name);
  if (!record) return fail("window `" + name + "` not found");
  return record;
}

}  // namespace talmo::core
