// Web view queries. Every window holds one web view with the window's label.
#include <cmath>

#include "bridge/arguments.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {
namespace {

using nlohmann::json;

// Bounds in physical pixels, relative to the window's content.
Command bounds_query(bool want_size) {
  return on_main([want_size](CommandContext& ctx, const BridgeRequest& request) -> Answer {
    TALMO_TRY(label, read_optional_argument<std::string>(request, "label"));
    std::string name = label.value_or(request.webview_label);
    platform::WebView* webview = ctx.windows().webview(name);
    if (!webview) return fail("webview `" + name + "` not found");
    auto [x, y, width, height] = webview->bounds();
    double scale = ctx.windows().window(name)->scale_factor();
    auto px = [scale](double v) { return int64_t(std::llround(v * scale)); };
    if (want_size) return json{{"width", px(width)}, {"height", px(height)}};
    return json{{"x", px(x)}, {"y", px(y)}};
  });
}

}  // namespace

CoreGroup webview_group() {
  return {
      .commands = {
          {"get_all_webviews", on_main([](CommandContext& ctx, const BridgeRequest&) -> Answer {
             json list = json::array();
             for (const auto& label : ctx.windows().labels())
               if (ctx.windows().webview(label))
                 list.push_back({{"label", label}, {"windowLabel", label}});
             return list;
           })},
          {"webview_position", bounds_query(false)},
          {"webview_size", bounds_query(true)},
          {"internal_toggle_devtools", compute([](CommandContext&, const BridgeRequest&) -> Answer {
             return fail("developer tools are not available in this build of the application");
           })},
      }};
}

}  // namespace talmo::core
