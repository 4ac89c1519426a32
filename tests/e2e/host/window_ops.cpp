// Test-host operations for the main window: its geometry as the native
// layer sees it, and a recorder for the events the shell sends to pages.

#include "bridge/events.h"
#include "host/window_manager.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

WindowRecord& window_of(AppShell& shell, const json& command) {
  WindowRecord* record = shell.windows().find(command.value("label", "main"));
  if (!record || !record->webview()) throw std::runtime_error("no such window");
  return *record;
}

// Window and web-view rectangles: the window's content in physical pixels on
// the root window, the web view's bounds in logical pixels inside the window.
const RegisterOp geometry("geometry", [](AppShell& shell, const json& command) -> json {
  WindowRecord& record = window_of(shell, command);
  auto position = record.window().inner_position();
  auto inner = record.window().inner_size();
  auto outer = record.window().outer_size();
  auto view = record.webview()->bounds();
  return {{"x", position.x},
          {"y", position.y},
          {"width", inner.width},
          {"height", inner.height},
          {"outer", {{"width", outer.width}, {"height", outer.height}}},
          {"view", {{"x", view.x}, {"y", view.y}, {"width", view.width}, {"height", view.height}}},
          {"scale", record.window().scale_factor()}};
});

// {"minimized", "focused", "visible"} of a window as the native layer sees it.
const RegisterOp state("window-state", [](AppShell& shell, const json& command) -> json {
  platform::Window& window = window_of(shell, command).window();
  return {{"minimized", window.is_minimized()},
          {"focused", window.is_focused()},
          {"visible", window.is_visible()}};
});

// Prints {"event":"shell-event","name":...,"payload":...} for each named event
// the shell emits from now on, whoever it is addressed to.
const RegisterOp record_events("record-events", [](AppShell& shell, const json& command) -> json {
  for (const auto& name : command.at("names")) {
    shell.events().listen_internal(name.get<std::string>(), EventTarget{}, [](const Event& event) {
      print({{"event", "shell-event"},
             {"name", event.name},
             {"payload", json::parse(event.payload, nullptr, false)}});
    });
  }
  return nullptr;
});

}  // namespace
}  // namespace talmo::testhost
