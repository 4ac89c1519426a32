// The display server the test host really talks to, and the toolkit it runs on:
//   {"op": "display-server"} -> "x11", "wayland" or the display's GDK type name
//   {"op": "gtk-version"} -> [major, minor, micro] of the GTK library loaded
#include <gtk/gtk.h>

#include <string>

#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

const RegisterOp display_server("display-server", [](AppShell&, const json&) -> json {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) throw std::runtime_error("no display");
  const std::string type = G_OBJECT_TYPE_NAME(display);
  if (type == "GdkX11Display") return "x11";
  if (type == "GdkWaylandDisplay") return "wayland";
  return type;
});

const RegisterOp gtk_version("gtk-version", [](AppShell&, const json&) -> json {
  return {gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()};
});

}  // namespace
}  // namespace talmo::testhost
