#include "tests/e2e/support/display.h"

#include <cstdlib>

namespace talmo::e2e {

DisplayServer display_server() {
  // GTK takes the first usable backend of GDK_BACKEND, else Wayland before X11.
  const char* backend = std::getenv("GDK_BACKEND");
  if (backend && *backend) {
    std::string first = backend;
    first = first.substr(0, first.find(','));
    if (first == "x11") return DisplayServer::X11;
    if (first == "wayland") return DisplayServer::Wayland;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland ? DisplayServer::Wayland : DisplayServer::X11;
}

std::string display_server_name() {
  return display_server() == DisplayServer::X11 ? "x11" : "wayland";
}

}  // namespace talmo::e2e
