#pragma once
// The window a command acts on: the one its `label` argument names, else the
// window the request came from.

#include "base/result.h"
#include "bridge/request.h"
#include "host/window_access.h"

namespace talmo::core {

struct TargetWindow {
  std::string label;
  platform::Window* window;  // never null
};

Result<TargetWindow> target_window(WindowAccess& windows, const BridgeRequest& request);

}  // namespace talmo::core
