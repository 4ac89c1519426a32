// Window queries, answered from the real window on the main thread. A command
// acts on the requesting window unless its `label` argument names another.
// Sizes and positions are physical pixels.
#include <cmath>

#include "bridge/arguments.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/window_target.h"

namespace talmo::core {
namespace {

using nlohmann::json;

json position_json(int64_t x, int64_t y) {
  return json{{"x", x}, {"y", y}};
}
json size_json(int64_t width, int64_t height) {
  return json{{"width", width}, {"height", height}};
}

// The platform reports monitors in logical pixels with their scale.
json monitor_json(const platform::Monitor& m) {
  // Each value is rounded separately, halves away from zero: a width of 1707 at scale 1.5 is
  // 2560.5 and becomes 2561. Position plus size can therefore miss the scaled far edge by a pixel:
  // x 1 and width 1 at 1.5 give 2 + 2 = 4, while the edge lies at 3.
  auto px = [&](int v) { return int64_t(std::llround(v * m.scale_factor)); };
  return json{{"name", m.name},
              {"size", size_json(px(m.width), px(m.height))},
              {"position", position_json(px(m.x), px(m.y))},
              {"workArea",
               {{"position", position_json(px(m.work_x), px(m.work_y))},
                {"size", size_json(px(m.work_width), px(m.work_height))}}},
              {"scaleFactor", m.scale_factor}};
}

// No monitor is a normal answer, sent as null and not as an error. The explicit json(nullptr)
// gives both branches the same type.
json optional_monitor(const std::optional<platform::Monitor>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

// A query of one window.
Command query(std::function<json(platform::Window&)> read) {
  return on_main([read](CommandContext& ctx, const BridgeRequest& request) -> Answer {
    TALMO_TRY(target, target_window(ctx.windows(), request));
    return read(*target.window);
  });
}

template <class T>
Command flag(T (platform::Window::*getter)() const) {
  return query([getter](platform::Window& w) { return json((w.*getter)()); });
}

Command size_of(platform::PixelSize (platform::Window::*getter)() const) {
  return query([getter](platform::Window& w) {
    auto size = (w.*getter)();
    return size_json(size.width, size.height);
  });
}

Command position_of(platform::PixelPosition (platform::Window::*getter)() const) {
  return query([getter](platform::Window& w) {
    auto position = (w.*getter)();
    return position_json(position.x, position.y);
  });
}

}  // namespace

CoreGroup window_group() {
  using W = platform::Window;
  return {
      .commands = {
          {"get_all_windows", on_main([](CommandContext& ctx, const BridgeRequest&) -> Answer {
             return json(ctx.windows().labels());
           })},
          {"title", query([](platform::Window& w) { return json(w.title()); })},
          {"scale_factor", flag(&W::scale_factor)},
          {"inner_size", size_of(&W::inner_size)},
          {"outer_size", size_of(&W::outer_size)},
          {"inner_position", position_of(&W::inner_position)},
          {"outer_position", position_of(&W::outer_position)},
          {"is_fullscreen", flag(&W::is_fullscreen)},
          {"is_minimized", flag(&W::is_minimized)},
          {"is_maximized", flag(&W::is_maximized)},
          {"is_focused", flag(&W::is_focused)},
          {"is_decorated", flag(&W::is_decorated)},
          {"is_resizable", flag(&W::is_resizable)},
          {"is_visible", flag(&W::is_visible)},
          {"is_always_on_top", flag(&W::is_always_on_top)},
          // Nothing changes these after creation (their setters are not granted).
          {"is_maximizable", query([](platform::Window& w) {
             return json(w.options().maximizable && w.is_resizable());
           })},
          {"is_minimizable",
           query([](platform::Window& w) { return json(w.options().minimizable); })},
          {"is_closable", query([](platform::Window& w) { return json(w.options().closable); })},
          // The shell never disables a window.
          {"is_enabled", query([](platform::Window&) { return json(true); })},
          {"theme", query([](platform::Window& w) { return json(theme_name(w.theme())); })},
          {"current_monitor",
           query([](platform::Window& w) { return optional_monitor(w.current_monitor()); })},
          {"primary_monitor", on_main([](CommandContext& ctx, const BridgeRequest&) -> Answer {
             return optional_monitor(ctx.platform().primary_monitor());
           })},
          {"available_monitors", on_main([](CommandContext& ctx, const BridgeRequest&) -> Answer {
             json list = json::array();
             for (const auto& m : ctx.platform().monitors()) list.push_back(monitor_json(m));
             return list;
           })},
          {"monitor_from_point",
           on_main([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
             TALMO_TRY(x, read_argument<double>(request, "x"));
             TALMO_TRY(y, read_argument<double>(request, "y"));
             for (const auto& m : ctx.platform().monitors()) {
               double s = m.scale_factor;
               if (x >= m.x * s && x < (m.x + m.width) * s && y >= m.y * s &&
                   y < (m.y + m.height) * s)
                 return monitor_json(m);
             }
             return json(nullptr);
           })},
          {"cursor_position", on_main([](CommandContext& ctx, const BridgeRequest&) -> Answer {
             auto cursor = ctx.platform().cursor_position();
             if (!cursor) return fail("the cursor position cannot be read on this display");
             return json{{"x", cursor->x}, {"y", cursor->y}};
           })},
          {"internal_toggle_maximize", query([](platform::Window& w) {
             const auto& options = w.options();
             if (options.resizable && options.maximizable) w.toggle_maximize();
             return json(nullptr);
           })},
      }};
}

}  // namespace talmo::core
