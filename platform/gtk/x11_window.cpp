/*
 * Resolves a GTK window to its X display and window id, then speaks Xlib to the server and the
 * window manager about it. Every entry point that needs the id starts with that lookup and returns
 * early when it fails. Reads ask the server afresh each time, while changes are only requests that
 * a window manager may alter or ignore, so a read made right after one may still show the old
 * state. Nothing is cached, except that a watch keeps the id it was created with.
 */
#include "platform/gtk/x11_window.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

#include <vector>

namespace talmo::platform::gtk::x11 {
namespace {

// EWMH: the source of a request is a normal application.
constexpr long kSourceApplication = 1;
constexpr long kStateAdd = 1;
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

struct Native {
  Display* display = nullptr;
  ::Window xid = 0;
};

// A widget that is not yet realized has no surface, so it ends up with the same empty result as
// one on another display server.
std::optional<Native> native_of(GtkWidget* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  return Native{gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                gdk_x11_surface_get_xid(surface)};
}

Atom atom(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// A CARDINAL or ATOM list property of the window, empty when missing.
std::vector<unsigned long> list_property(const Native& n, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length counts 32-bit units, so at most 64 items are read and a longer list is cut there. A
  // missing property or one of another type can still report Success, hence the checks on the type
  // and format.
  if (XGetWindowProperty(n.display, n.xid, atom(n.display, name), 0, 64, False, type, &actual,
                         &format, &count, &remaining, &data) == Success &&
      data && actual == type && format == 32) {
    // Format-32 data arrives as an array of long, whatever the width of long.
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  // Stands outside the check because Xlib may allocate a buffer even for a reply that was rejected
  // above.
  if (data) XFree(data);
  return out;
}

// The event names the client window but is sent to the root, with the two substructure masks,
// because that is where a window manager listens for such requests.
void send_to_root(const Native& n, const char* message, long l0, long l1, long l2, long l3) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = n.xid;
  event.xclient.message_type = atom(n.display, message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  XSendEvent(n.display, DefaultRootWindow(n.display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// One message can carry two states; a zero in the second slot means there is only one.
void add_state(const Native& n, const char* first, const char* second = nullptr) {
  send_to_root(n, "_NET_WM_STATE", kStateAdd, long(atom(n.display, first)),
               second ? long(atom(n.display, second)) : 0, kSourceApplication);
}

struct ConfigureWatch {
  ::Window xid;
  Atom frame_extents;
  std::function<void()> changed;
};

void on_xevent(const ConfigureWatch& watch, const XEvent& event) {
  // A frame change can alter the outer position without moving the client inside its parent, so
  // reparenting and new frame extents count as well as a configure event.
  bool ours = (event.type == ConfigureNotify && event.xconfigure.window == watch.xid) ||
              (event.type == ReparentNotify && event.xreparent.window == watch.xid) ||
              (event.type == PropertyNotify && event.xproperty.window == watch.xid &&
               event.xproperty.atom == watch.frame_extents);
  if (ours) watch.changed();
}

}  // namespace

std::optional<Point> client_origin(GtkWidget* window) {
  auto n = native_of(window);
  if (!n) return std::nullopt;
  ::Window child;
  Point p;
  // Translates the client's own corner (0, 0) into root coordinates, which stays right when the
  // window manager has reparented the window into a frame.
  if (!XTranslateCoordinates(n->display, n->xid, DefaultRootWindow(n->display), 0, 0, &p.x, &p.y,
                             &child))
    return std::nullopt;
  return p;
}

std::optional<Point> frame_origin(GtkWidget* window) {
  auto origin = client_origin(window);
  if (!origin) return origin;
  // Can be dereferenced unchecked below, since client_origin has just resolved the same window.
  auto n = native_of(window);
  // left, right, top, bottom: what the window manager's frame adds around the client.
  auto extents = list_property(*n, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // A client at (105, 130) with extents 5, 5, 30, 5 gives a frame at (100, 100). Without the
  // property the client origin is returned as it is.
  if (extents.size() == 4) origin->x -= int(extents[0]), origin->y -= int(extents[2]);
  return origin;
}

void move(GtkWidget* window, Point origin) {
  auto n = native_of(window);
  if (!n) return;
  // With the default north-west gravity the window manager puts the frame's
  // corner where the client asks (ICCCM 4.1.5); without one the client goes there.
  XMoveWindow(n->display, n->xid, origin.x, origin.y);
  // Xlib buffers requests; the flush sends this one now instead of with some later traffic.
  XFlush(n->display);
}

void request(GtkWidget* window, const Hints& hints) {
  auto n = native_of(window);
  if (!n) return;
  // If both are set, above wins and below is never requested.
  if (hints.above)
    add_state(*n, "_NET_WM_STATE_ABOVE");
  else if (hints.below)
    add_state(*n, "_NET_WM_STATE_BELOW");
  if (hints.skip_taskbar) add_state(*n, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
  if (hints.all_workspaces) {
    add_state(*n, "_NET_WM_STATE_STICKY");
    // This message has its own layout: the desktop comes first and the source second, unlike the
    // state messages, where the source is fourth.
    send_to_root(*n, "_NET_WM_DESKTOP", long(kAllDesktops), kSourceApplication, 0, 0);
  }
  XFlush(n->display);
}

bool is_above(GtkWidget* window) {
  auto n = native_of(window);
  if (!n) return false;
  Atom above = atom(n->display, "_NET_WM_STATE_ABOVE");
  for (unsigned long state : list_property(*n, "_NET_WM_STATE", XA_ATOM))
    if (state == above) return true;
  return false;
}

SignalConnection watch_configure(GtkWidget* window, std::function<void()> changed) {
  auto n = native_of(window);
  if (!n) return {};
  // The id and the atom are looked up once here, so the handler needs no lookup for each event.
  ConfigureWatch watch{n->xid, atom(n->display, "_NET_FRAME_EXTENTS"), std::move(changed)};
  // The signal belongs to the display and fires for events of other windows too, which is why
  // on_xevent filters by id.
  return connect_signal(GDK_X11_DISPLAY(gtk_widget_get_display(window)), "xevent",
                        [watch = std::move(watch)](GdkX11Display*, gpointer event) -> gboolean {
                          on_xevent(watch, *static_cast<const XEvent*>(event));
                          return FALSE;  // GDK handles the event as usual
                        });
}

}  // namespace talmo::platform::gtk::x11
