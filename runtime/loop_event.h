#pragma once
// The events the loop hands to the application and, in registration order, to every
// plugin.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace talmo {

struct LoopEvent {
  enum class Kind {
    Ready,
    ExitRequested,
    Exit,
    WindowEvent,
    WebviewEvent,
    UrlsOpened,
    Reopen,
    MenuEvent,
  };
  Kind kind = Kind::Ready;
  std::optional<int> exit_code;        // ExitRequested
  bool exit_prevented = false;         // ExitRequested: a hook may set it
  std::string label;                   // WindowEvent, WebviewEvent
  platform::WindowEvent window_event;  // WindowEvent
  std::string webview_event;           // WebviewEvent: "page-load-finished"
  std::string url;                     // WebviewEvent
  std::vector<std::string> urls;       // UrlsOpened
  bool has_visible_windows = false;    // Reopen
  std::string menu_id;                 // MenuEvent

  void prevent_exit() { exit_prevented = true; }
};

}  // namespace talmo
