#pragma once
// The session bus as the application finds it at start. Internal to the GTK
// backend.

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace talmo::platform::gtk {

struct SessionBus {
  // The shared connection, held so the application registers on this one
  // rather than connecting again; null when no address is set or it failed.
  GObjectPtr<GDBusConnection> connection;
  // An address was set but could not be reached.
  bool unreachable = false;
};

// Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS, before the
// web engine starts. An address that cannot be reached is reported in one line
// on stderr and removed from the environment: the engine's sandbox binds the
// bus socket's directory for its bus proxy and aborts when that fails, while
// with no address it simply runs without the bus.
SessionBus connect_session_bus();

}  // namespace talmo::platform::gtk
