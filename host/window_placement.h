#pragma once
// Where a new window opens: the rule for `x`/`y` and `center`, computed from
// the monitors the platform reports, so every backend places alike.

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace talmo {

struct WindowOrigin {
  double x = 0, y = 0;  // logical pixels, top-left corner of the window
};

// The configured corner when both `x` and `y` are given; with `center`, the
// centre of the work area of the monitor holding that corner (the primary
// monitor when there is no corner), for the size clamped to the size limits.
// Nothing when the window manager should place the window itself.
std::optional<WindowOrigin> initial_origin(const platform::WindowOptions& options,
                                           const std::vector<platform::Monitor>& monitors,
                                           const std::optional<platform::Monitor>& primary);

}  // namespace talmo
