#include "platform/gtk/session_bus.h"

#include <cstdio>

namespace talmo::platform::gtk {

SessionBus connect_session_bus() {
  SessionBus bus;
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return bus;
  GErrorSlot error;
  bus.connection =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (bus.connection) return bus;
  bus.unreachable = true;
  std::fprintf(stderr,
               "warning: the session bus cannot be reached (%s); starting without it, so later "
               "launches start on their own\n",
               error ? error.get()->message : "unknown error");
  // Still at start: the only other threads are idle ones of the engine's
  // libraries and of GLib, and glibc's unsetenv frees nothing they could read.
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return bus;
}

}  // namespace talmo::platform::gtk
