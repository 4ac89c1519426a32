#pragma once
// What a GTK 4 window can still ask of an X11 window manager through the
// standard hints (ICCCM, EWMH): its position, stacking, task-bar and
// workspace presence, and where the X server says it is. Every call does
// nothing (or returns nothing) when GDK does not run on X11: Wayland gives a
// client neither positions nor these hints.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/gtk/gobject_ptr.h"

namespace talmo::platform::gtk::x11 {

struct Point {
  int x = 0, y = 0;  // X pixels (physical) on the root window
};

// Where the window's own (client) area and the frame the window manager draws
// around it start on the root window.
std::optional<Point> client_origin(GtkWidget* window);
std::optional<Point> frame_origin(GtkWidget* window);

// Asks that the frame's top-left corner go to `origin`. Mapped windows only.
void move(GtkWidget* window, Point origin);

struct Hints {
  bool above = false, below = false, skip_taskbar = false, all_workspaces = false;
};
// Asks the window manager for the hints that are set. Mapped windows only.
void request(GtkWidget* window, const Hints& hints);
// Whether the window manager keeps the window above others (_NET_WM_STATE_ABOVE).
bool is_above(GtkWidget* window);

// Calls `changed` each time the X server reports that the window was moved,
// resized or reframed, by anyone, until the connection goes (an empty one: not X11).
SignalConnection watch_configure(GtkWidget* window, std::function<void()> changed);

}  // namespace talmo::platform::gtk::x11
