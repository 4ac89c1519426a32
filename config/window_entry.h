#pragma once
// A window entry: everything that shapes one window and its web view, as
// compiled in or as given in JSON form to the window-creation command.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "base/appearance.h"
#include "base/result.h"
#include "base/url.h"

namespace talmo {

enum class TitleBarStyle { kVisible, kTransparent, kOverlay };
enum class BackgroundThrottling { kDisabled, kSuspend, kThrottle };
enum class ScrollBarStyle { kDefault, kFluentOverlay };

// Distance to keep from the screen edges.
struct Margin {
  double width = 0, height = 0;
  bool operator==(const Margin&) const = default;
};

struct Position {
  double x = 0, y = 0;
  bool operator==(const Position&) const = default;
};

// Used by windows whose description leaves the title out.
inline constexpr std::string_view kDefaultWindowTitle = "Untitled";

struct WindowEntry {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // absolute URL or app-local path
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<std::variant<bool, Margin>> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title{kDefaultWindowTitle};
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<nlohmann::json> window_effects;  // an object, kept as given
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::kDefault;

  bool operator==(const WindowEntry&) const = default;
};

// Reads a window description in JSON form (camelCase keys). Missing keys take
// their defaults; null stands for "not set" where a value is optional. An
// unknown key, a value of the wrong type or an unlisted enumeration text
// refuses the whole description, naming the key.
// A colour is [r, g, b] or [r, g, b, a] with bytes, or "#rrggbb" / "#rrggbbaa".
Result<WindowEntry> parse_window_entry(const nlohmann::json& description);

}  // namespace talmo
