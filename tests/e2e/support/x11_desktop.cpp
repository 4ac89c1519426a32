/*
 * Starts, imitates and inspects parts of an X11 desktop through Xlib. WindowManager launches
 * openbox and polls until it has taken the display, XServer reads the properties that a window
 * manager and its clients leave on windows, and XSettingsDaemon serializes settings into a
 * property on a window of its own. XServer and XSettingsDaemon each keep a display connection for
 * their lifetime. Failures are reported through connected() or error(), which callers check before
 * they rely on the object.
 */
#include "tests/e2e/support/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace talmo::e2e {
namespace {

// The header keeps the connection as void* and so needs no Xlib include; the cast back happens
// here.
Display* dpy(void* display) {
  return static_cast<Display*>(display);
}

// A format-32 list property, empty when missing.
std::vector<unsigned long> list_property(Display* display, ::Window window, const char* name,
                                         Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length limit is 1024 items of 32 bits, so a longer list is cut there. A property of
  // another type leaves the result empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                         &actual, &format, &count, &remaining, &data) == Success &&
      data && actual == type && format == 32) {
    // Xlib returns format-32 items as an array of long, which has 8 bytes per item on 64-bit
    // Linux, so reading them as uint32_t would give wrong values.
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

// Errors such as a window that went away while being read are not the test's failure.
int ignore_errors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the process; with this one the failed call just reports
  // failure or leaves its result empty.
  return 0;
}

}  // namespace

std::string x11_unavailable() {
  if (display_server() != DisplayServer::X11)
    return "this needs X11: Wayland gives clients neither positions nor these hints";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X11 display";
  return "";
}

// ---- WindowManager ----

WindowManager::WindowManager() {
  // The probe shows that a server answers, and its constructor also installs the error handler for
  // the Xlib calls below.
  XServer probe;
  if (!probe.connected()) {
    error_ = "no X server";
    return;
  }
  char program[] = "openbox", no_session[] = "--sm-disable";
  char* argv[] = {program, no_session, nullptr};
  if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, environ) != 0) {
    // posix_spawnp leaves the pid unspecified on failure; -1 makes the destructor skip it.
    pid_ = -1;
    error_ = "openbox could not be started";
    return;
  }
  // Running means owning the WM_S0 selection and naming itself on the root window.
  Display* display = XOpenDisplay(nullptr);
  Atom selection = XInternAtom(display, "WM_S0", False);
  bool up = wait_until([&] {
    return XGetSelectionOwner(display, selection) != None &&
           !list_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK",
                          XA_WINDOW)
                .empty();
  });
  XCloseDisplay(display);
  // pid_ is kept on a time-out, so the destructor still stops the openbox that was started.
  if (!up) error_ = "openbox did not take over the display";
}

WindowManager::~WindowManager() {
  // Essential before kill(): a pid of -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the child and returns once openbox has exited.
  waitpid(pid_, &status, 0);
}

// ---- XServer ----

XServer::XServer() {
  // The handler belongs to the whole process, not to this connection, and stays in place after the
  // object is gone.
  XSetErrorHandler(ignore_errors);
  display_ = XOpenDisplay(nullptr);
}

XServer::~XServer() {
  if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XServer::managed_window_of(pid_t pid) {
  Display* d = dpy(display_);
  for (unsigned long window :
       list_property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    // Windows without _NET_WM_PID are passed over; the first match in the manager's list wins.
    auto owner = list_property(d, window, "_NET_WM_PID", XA_CARDINAL);
    if (!owner.empty() && pid_t(owner[0]) == pid) return window;
  }
  return 0;
}

std::vector<std::string> XServer::net_wm_state(unsigned long window) {
  Display* d = dpy(display_);
  std::vector<std::string> names;
  for (unsigned long atom : list_property(d, window, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(d, atom);
    if (name) names.emplace_back(name), XFree(name);
  }
  return names;
}

std::optional<unsigned long> XServer::cardinal(unsigned long window, const char* property) {
  auto values = list_property(dpy(display_), window, property, XA_CARDINAL);
  if (values.empty()) return std::nullopt;
  // Where long has 64 bits, 0xFFFFFFFF arrives as 0xFFFFFFFFFFFFFFFF, and the mask turns it back
  // into 4294967295.
  return values[0] & 0xFFFFFFFFul;  // Xlib widens format-32 data to long, sign and all
}

Origin XServer::frame_origin(unsigned long window) {
  Display* d = dpy(display_);
  ::Window child;
  Origin o;
  // A managed window usually sits inside a frame, so its own x and y are relative to that frame;
  // translating its corner (0, 0) gives root coordinates.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &o.x, &o.y, &child);
  auto extents = list_property(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // The order is left, right, top, bottom. A client area at (105, 130) with extents 5, 5, 25, 5
  // has its frame at (100, 105). Without the property the client origin is returned.
  if (extents.size() == 4) o.x -= int(extents[0]), o.y -= int(extents[2]);
  return o;
}

// ---- XSettingsDaemon ----

XSettingsDaemon::XSettingsDaemon(std::map<std::string, Value> settings)
    : settings_(std::move(settings)) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    error_ = "no X server";
    return;
  }
  // Stored before the early returns below, so the destructor closes the connection on those paths
  // too.
  display_ = d;
  ::Window root = DefaultRootWindow(d);
  window_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  // The settings are in place before the selection is taken, so a client that finds the owner can
  // read them at once.
  publish();
  Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
  if (XGetSelectionOwner(d, selection) != None) {
    error_ = "another XSETTINGS manager runs";
    return;
  }
  XSetSelectionOwner(d, selection, window_, CurrentTime);
  // XSetSelectionOwner has no reply, so asking for the owner is how success is known.
  if (XGetSelectionOwner(d, selection) != window_) {
    error_ = "the XSETTINGS selection could not be taken";
    return;
  }
  // ICCCM 2.8: a new manager announces itself to clients on the root window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = XInternAtom(d, "MANAGER", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = long(selection);
  event.xclient.data.l[2] = long(window_);
  XSendEvent(d, root, False, StructureNotifyMask, &event);
  XSync(d, False);
}

XSettingsDaemon::~XSettingsDaemon() {
  if (display_) XCloseDisplay(dpy(display_));  // gives up the selection with the window
}

void XSettingsDaemon::set(const std::string& name, Value value) {
  settings_[name] = std::move(value);
  publish();
}

// The _XSETTINGS_SETTINGS property in the byte order of this machine.
void XSettingsDaemon::publish() {
  // A 12-byte header (byte order, padding, serial, count) precedes the entries, so padding the
  // total size to 4 also aligns each entry. "Net/ThemeName" set to "Adwaita" takes 4 + 16 + 4 + 4
  // + 8 = 36 bytes: type and name length, padded name, serial, text length, padded text.
  std::string data;
  auto pad = [&] {
    while (data.size() % 4) data.push_back('\0');
  };
  auto card32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  auto card16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
  uint16_t probe = 1;
  bool little = *reinterpret_cast<uint8_t*>(&probe) == 1;
  data.push_back(char(little ? LSBFirst : MSBFirst));
  data.append(3, '\0');
  ++serial_;
  card32(serial_);
  card32(uint32_t(settings_.size()));
  for (const auto& [name, value] : settings_) {
    data.push_back(char(std::holds_alternative<int>(value) ? 0 : 1));  // integer or string
    data.push_back('\0');
    card16(uint16_t(name.size()));
    data += name;
    pad();
    // Each publish stamps all entries with the new serial, including those whose value stayed the
    // same.
    card32(serial_);  // last change
    if (const int* number = std::get_if<int>(&value)) {
      card32(uint32_t(*number));
    } else {
      const std::string& text = std::get<std::string>(value);
      card32(uint32_t(text.size()));
      data += text;
      pad();
    }
  }
  Display* d = dpy(display_);
  Atom type = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  // The server does not swap bytes in format-8 data, so readers depend on the byte-order mark at
  // the front.
  XChangeProperty(d, window_, type, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  XSync(d, False);
}

}  // namespace talmo::e2e
