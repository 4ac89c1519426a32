#pragma once
// The events the loop hands to the application and, in registration order, to every
// plugin. Each kind carries only its own fields; read one with std::get_if, or
// several with std::visit and an Overloaded set.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace talmo {
namespace loop {

struct Ready {};

// The last window was destroyed, or an exit was asked for.
struct ExitRequested {
  std::optional<int> exit_code;
  bool exit_prevented = false;  // a hook may set it
  void prevent_exit() { exit_prevented = true; }
};

struct Exit {};

struct WindowEvent {
  std::string label;
  platform::WindowEvent event;
};

struct WebviewEvent {
  std::string label;
  std::string event;  // "page-load-finished"
  std::string url;
};

struct UrlsOpened {
  std::vector<std::string> urls;
};

struct Reopen {
  bool has_visible_windows = false;
};

struct MenuEvent {
  std::string menu_id;
};

}  // namespace loop

using LoopEvent = std::variant<loop::Ready, loop::ExitRequested, loop::Exit, loop::WindowEvent,
                               loop::WebviewEvent, loop::UrlsOpened, loop::Reopen, loop::MenuEvent>;

// One overload set for std::visit: Overloaded{[](const loop::Exit&) {...}, ...}.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace talmo
