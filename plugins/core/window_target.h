#pragma once
// The window a command acts on: the one its `label` argument names, else the
// window the request came from.

#include "base/result.h"
#include "bridge/request.h"
#include "host/window_manager.h"

namespace talmo::core {

Result<WindowRecord*> target_window(WindowManager& windows, const BridgeRequest& request);

}  // namespace talmo::core
