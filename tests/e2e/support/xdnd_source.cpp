/*
 * Plays the source side of an XDND drag against a window of another process, sending the
 * protocol's client messages directly, with no pointer movement. Both entry points open their own
 * X connection, intern the atoms on it and look the target up by pid. The drop then goes through
 * enter, three position messages and either drop or leave. Between these steps one thread pumps
 * events, answering the target's requests for the data and recording its replies, and those
 * records are what the next step waits on.
 */
#include "tests/e2e/support/xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <thread>

namespace talmo::e2e {
namespace {

// The highest protocol version announced; a target with a lower one gets its own version.
constexpr long kMaxVersion = 5;

// Atom numbers belong to one X server, so they are interned per connection. Passing False creates
// a name that no client has used yet, so none of them comes back as None for being unknown.
struct Atoms {
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)),
        targets(XInternAtom(d, "TARGETS", False)),
        pid(XInternAtom(d, "_NET_WM_PID", False)) {}
  Atom aware, enter, position, status, drop, finished, leave, selection, copy, uri_list, targets,
      pid;
};

// One 32-bit property value, if the window has it with that type.
bool read_long(Display* d, Window w, Atom property, Atom type, long& value) {
  Atom actual;
  int format;
  unsigned long count, after;
  // Stays null when the property does not exist. With another type the call still succeeds but
  // returns no items, which the count check below catches.
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after,
                         &data) != Success ||
      !data)
    return false;
  bool ok = actual == type && format == 32 && count == 1;
  // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, so this cast
  // must not become int32_t.
  if (ok) value = *reinterpret_cast<long*>(data);
  XFree(data);
  return ok;
}

// The mapped top-level window of `pid` that accepts drops, and its XDND version.
Window find_target(Display* d, const Atoms& atoms, pid_t pid, long& version) {
  // Only direct children of the root are examined, not windows nested in a window manager's frame.
  // `version` is written only on a match, so the caller's initial value survives a failed search.
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    long owner = 0, aware = 0;
    XWindowAttributes attributes;
    if (read_long(d, children[i], atoms.pid, XA_CARDINAL, owner) && owner == pid &&
        read_long(d, children[i], atoms.aware, XA_ATOM, aware) &&
        XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = children[i];
      // The lower of both sides: a target at 4 gives 4, one at 6 gives 5.
      version = std::min(aware, kMaxVersion);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<std::pair<int, int>> drop_window_origin(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  Atoms atoms(d);
  long version = 0;
  std::optional<std::pair<int, int>> origin;
  int x = 0, y = 0;
  Window child;
  // Translating the target's own (0, 0) into the root's coordinates gives its position on the
  // screen, whatever its parent is.
  if (Window target = find_target(d, atoms, pid, version);
      target != None &&
      XTranslateCoordinates(d, target, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    origin = {x, y};
  XCloseDisplay(d);
  return origin;
}

DropOutcome drop_uris(pid_t pid, int x, int y, int dx, int dy, const std::vector<std::string>& uris,
                      std::chrono::milliseconds timeout) {
  DropOutcome outcome;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return outcome.error = "no X display", outcome;
  Atoms atoms(d);
  long version = 0;
  Window target = find_target(d, atoms, pid, version);
  // `version` is still 0 when nothing was found; targets below version 3 are turned down with the
  // same error.
  if (target == None || version < 3) {
    XCloseDisplay(d);
    return outcome.error = "no drop-aware window of the process", outcome;
  }
  // Never mapped: it exists to own the selection and to be the address the target replies to.
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  // Ownership has to be in place before the enter message, because the server routes the target's
  // request for the data to the current owner.
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
  std::string payload;
  // Each URI ends in CRLF, the last one too: "a" and "b" become "a\r\nb\r\n".
  for (const auto& uri : uris) payload += uri + "\r\n";

  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    // The first field names the source window in each message sent here, and the target answers to
    // it.
    event.xclient.data.l[0] = long(source);
    event.xclient.data.l[1] = l1, event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3, event.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &event);
    XFlush(d);
  };
  int statuses = 0;
  auto handle = [&](XEvent& event) {
    if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
      ++statuses;
      // Bit 0 says whether a drop would be taken here. Each status overwrites the last, so a later
      // refusal cancels an earlier acceptance.
      outcome.accepted = event.xclient.data.l[1] & 1;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      outcome.finished = true;
    } else if (event.type == SelectionRequest) {
      XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = request.property;
      if (request.target == atoms.uri_list) {
        // The data must be on the requestor's window before the SelectionNotify below, which tells
        // the target to read it.
        XChangeProperty(d, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(payload.data()),
                        int(payload.size()));
        outcome.data_sent = true;
      } else if (request.target == atoms.targets) {
        Atom offered[] = {atoms.targets, atoms.uri_list};
        XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
      } else {
        // A property of None tells the requestor that this type cannot be supplied, so it does not
        // wait for data.
        reply.xselection.property = None;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
  };
  // Serves the target (selection requests included) until `done` or the time is up.
  auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // `timeout` caps each wait separately, not the whole drop: with 1 s, a 5 s step waits at most
    // 1 s.
    auto deadline = std::chrono::steady_clock::now() + std::min(limit, timeout);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, since the last events handled may have met the condition just as the time
    // ran out.
    return done();
  };

  // The version sits in the top byte, so 5 becomes 0x05000000. The low bit left at 0 says that the
  // types all fit in the three fields that follow.
  send(atoms.enter, version << 24, long(atoms.uri_list), None, None);
  // Root coordinates share one field, x in the upper 16 bits: (100, 50) becomes 6553650.
  send(atoms.position, 0, (long(x) << 16) | y, CurrentTime, long(atoms.copy));
  // A target that looks at the data before the drop asks for it now.
  pump([&] { return statuses >= 1 && outcome.data_sent; }, std::chrono::seconds(3));
  pump([] { return false; }, std::chrono::milliseconds(300));  // let the target take the data in
  send(atoms.position, 0, (long(x + dx) << 16) | (y + dy), CurrentTime, long(atoms.copy));
  // A wait that runs out does not stop the sequence; the outcome keeps whatever has arrived by
  // then.
  pump([&] { return statuses >= 2; }, std::chrono::seconds(5));
  pump([] { return false; }, std::chrono::milliseconds(300));
  // Repeats the same point, so that the target can answer again after the pause and its newest
  // status decides between drop and leave.
  send(atoms.position, 0, (long(x + dx) << 16) | (y + dy), CurrentTime, long(atoms.copy));
  pump([&] { return statuses >= 3; }, std::chrono::seconds(5));
  if (outcome.accepted) {
    send(atoms.drop, 0, CurrentTime, 0, 0);
    // The target may ask for the data only now, so requests are still served until it reports that
    // it has finished.
    pump([&] { return outcome.finished; }, std::chrono::seconds(5));
  } else {
    send(atoms.leave, 0, 0, 0, 0);
    pump([] { return false; }, std::chrono::milliseconds(200));
  }
  // Kept until here because the selection is served through this window; destroying it gives the
  // selection up.
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return outcome;
}

}  // namespace talmo::e2e
