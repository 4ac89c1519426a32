/*
 * Checks where a new window is first placed, given its options and the monitors. The function
 * returns a corner, or nothing when the choice is left to the window manager; a table covers the
 * combinations and a last test the case without monitors.
 */
#include "host/window_placement.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

// The work area spans the full width; only its top and height differ from the monitor's.
platform::Monitor monitor(int x, int width, int work_y, int work_height) {
  platform::Monitor m;
  m.x = x, m.y = 0, m.width = width, m.height = 1080;
  m.work_x = x, m.work_y = work_y, m.work_width = width, m.work_height = work_height;
  return m;
}

TEST(WindowPlacement, CornerAndCentringFollowTheWindowEntry) {
  const std::vector<platform::Monitor> monitors = {monitor(0, 1920, 30, 1050),
                                                   monitor(1920, 1280, 0, 1024)};
  const auto primary = monitors[0];
  // Centring halves the free space of the work area: x = (1920 - 1200) / 2 = 360 and y = 30 +
  // (1050 - 800) / 2 = 155. On the second monitor x is 1920 + (1280 - 1200) / 2 = 1960. With the
  // width clamped to 1000, x becomes 460.
  struct Case {
    const char* name;
    std::optional<double> x, y;
    bool center;
    std::optional<double> max_width;
    std::optional<WindowOrigin> expected;
  } cases[] = {
      {"no corner, no centring: the window manager places", {}, {}, false, {}, {}},
      {"only x is not a corner", 10, {}, false, {}, {}},
      {"both given", 10, 20, false, {}, WindowOrigin{10, 20}},
      {"centred in the primary work area", {}, {}, true, {}, WindowOrigin{360, 155}},
      {"centred on the monitor holding the corner", 2000, 5, true, {}, WindowOrigin{1960, 112}},
      {"a corner on no monitor centres on the primary", -5000, 5, true, {}, WindowOrigin{360, 155}},
      {"the size is clamped first", {}, {}, true, 1000, WindowOrigin{460, 155}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::WindowOptions options;
    options.width = 1200, options.height = 800;
    options.x = c.x, options.y = c.y, options.center = c.center, options.max_width = c.max_width;
    auto origin = initial_origin(options, monitors, primary);
    // Stops the row on a mismatch, so expected is not read below when it is empty.
    ASSERT_EQ(origin.has_value(), c.expected.has_value());
    if (origin) {
      EXPECT_EQ(origin->x, c.expected->x);
      EXPECT_EQ(origin->y, c.expected->y);
    }
  }
}

TEST(WindowPlacement, CentringWithoutAnyMonitorKeepsTheCorner) {
  platform::WindowOptions options;
  options.center = true;
  options.x = 7, options.y = 9;
  auto origin = initial_origin(options, {}, std::nullopt);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->x, 7);
  EXPECT_EQ(origin->y, 9);
}

}  // namespace
}  // namespace talmo
