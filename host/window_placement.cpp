/*
 * Computes a new window's top-left corner from its options and the reported monitors alone.
 * Without centring, a complete configured corner passes through; with it, that corner only helps
 * choose the monitor.
 */
#include "host/window_placement.h"

#include <algorithm>

namespace talmo {
namespace {

// Right and bottom edges are excluded, so a point on a shared border belongs to one monitor.
bool holds(const platform::Monitor& m, double x, double y) {
  return x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height;
}

double clamp_to_limits(double size, const std::optional<double>& low,
                       const std::optional<double>& high) {
  // The minimum is applied last and wins when the limits conflict.
  if (high) size = std::min(size, *high);
  if (low) size = std::max(size, *low);
  return size;
}

}  // namespace

std::optional<WindowOrigin> initial_origin(const platform::WindowOptions& options,
                                           const std::vector<platform::Monitor>& monitors,
                                           const std::optional<platform::Monitor>& primary) {
  std::optional<WindowOrigin> corner;
  if (options.x && options.y) corner = WindowOrigin{*options.x, *options.y};
  if (!options.center) return corner;

  std::optional<platform::Monitor> monitor = primary;
  if (corner) {
    auto found = std::find_if(monitors.begin(), monitors.end(), [&](const platform::Monitor& m) {
      return holds(m, corner->x, corner->y);
    });
    if (found != monitors.end()) monitor = *found;
  }
  if (!monitor && !monitors.empty()) monitor = monitors.front();
  if (!monitor) return corner;
  double width = clamp_to_limits(options.width, options.min_width, options.max_width);
  double height = clamp_to_limits(options.height, options.min_height, options.max_height);
  // A work area starting at 0 and 1920 wide puts an 800 wide window at x 560.
  return WindowOrigin{monitor->work_x + (monitor->work_width - width) / 2,
                      monitor->work_y + (monitor->work_height - height) / 2};
}

}  // namespace talmo
