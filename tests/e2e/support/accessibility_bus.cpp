/*
 * Starts a private dbus-daemon and reads the accessible objects on it through blocking D-Bus
 * calls. The constructor launches the daemon and retries until it can connect; queries then go
 * through `call`, which gives null on a missing connection, an error or a timeout, and each reader
 * turns that null into an empty result. The tree walks are built on `children`, one round trip per
 * object, so the tree can change while it is being read. Replies are reference counted by hand:
 * whoever receives one copies what it needs and then releases it.
 */
#include "tests/e2e/support/accessibility_bus.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "tests/e2e/support/wait.h"

namespace talmo::e2e {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kConfig = "/usr/share/defaults/at-spi2/accessibility.conf";
// The limit for one question, not for a walk: an application that hangs costs five seconds per
// call.
constexpr int kCallTimeoutMs = 5000;

// Every object in one tree walk: a page has a few hundred, so a runaway tree
// ends the walk instead of the test's time.
constexpr size_t kMaxWalk = 5000;

// Sync calls: GDBus runs them on its own worker thread, no loop needed here.
GVariant* call(GDBusConnection* connection, const Accessible& object, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
  // A constructor that could not connect leaves the pointer null; queries on such a bus then
  // answer empty.
  if (!connection) return nullptr;
  // A floating `parameters` is consumed by the call. A reply of another type than `reply_type`
  // counts as an error and gives null, so readers can unpack a reply without checking its
  // signature. The flag keeps a question from launching the service it is put to: a bus name
  // nobody owns gives null.
  return g_dbus_connection_call_sync(connection, object.bus.c_str(), object.path.c_str(), interface,
                                     method, parameters, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     nullptr);
}

// Get wraps the value in a variant, which is unwrapped here. The caller owns the returned
// reference, and must check its type, because the reply signature only promises "some variant".
GVariant* property(GDBusConnection* connection, const Accessible& object, const char* name) {
  GVariant* reply = call(connection, object, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kAccessible, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  address_ = "unix:path=" + dir_.path() + "/bus";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("AT_SPI_BUS_ADDRESS=" + address_);  // where the registry it starts connects
  ChildPipes pipes;
  // `exec` turns the shell into the daemon, so the process held in `daemon_` is the bus itself and
  // not a shell in front of it.
  daemon_ = std::make_unique<ProcessTree>(
      "/bin/sh",
      std::vector<std::string>{"-c",
                               "exec dbus-daemon --nofork --config-file=" + std::string(kConfig) +
                                   " --address=" + address_ + " </dev/null >/dev/null 2>&1"},
      env, pipes);
  // The shell has pointed all three streams at /dev/null, so the daemon uses none of these pipes.
  for (int fd : {pipes.in, pipes.out, pipes.err}) close(fd);
  GError* error = nullptr;
  // Connected once the daemon listens: waits for that, not for a time.
  wait_until([&] {
    // GLib wants an empty GError for each attempt. Clearing at the start, not the end, leaves the
    // last failure in place for `error_`.
    g_clear_error(&error);
    // The message-bus flag makes GDBus say Hello to the daemon, which a client must do before a
    // bus accepts its other messages.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    return connection_ != nullptr;
  });
  if (!connection_)
    error_ = "cannot connect to " + address_ + ": " + (error ? error->message : "?");
  g_clear_error(&error);
}

// Asks for the registry's process while the connection is still open. With no connection or no
// running registry `pid` gives nothing, and no signal is sent.
AccessibilityBus::~AccessibilityBus() {
  // The registry the bus started is no child of the bus process and outlives
  // it; the bus says which process it is.
  if (auto registry = pid(desktop())) kill(pid_t(*registry), SIGTERM);
  if (connection_) g_object_unref(connection_);
  daemon_.reset();
}

Accessible AccessibilityBus::desktop() {
  return {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
}

std::vector<Accessible> AccessibilityBus::children(const Accessible& object) const {
  std::vector<Accessible> out;
  GVariant* reply = call(connection_, object, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  // `&s` and `&o` lend pointers into the reply instead of copying, so the strings have to be in
  // `out` before the reply is released.
  const char *bus = nullptr, *path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) out.push_back({bus, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

std::optional<Accessible> AccessibilityBus::parent(const Accessible& object) const {
  GVariant* value = property(connection_, object, "Parent");
  if (!value) return std::nullopt;
  std::optional<Accessible> out;
  // The type of a property is known only at run time, and unpacking with a format that doesn't
  // match is a programming error to GLib. Another type therefore reads as no parent.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
    const char *bus = nullptr, *path = nullptr;
    g_variant_get(value, "(&s&o)", &bus, &path);
    // The protocol's way of saying "none".
    if (std::string(path) != "/org/a11y/atspi/null") out = Accessible{bus, path};
  }
  g_variant_unref(value);
  return out;
}

std::string AccessibilityBus::name(const Accessible& object) const {
  GVariant* value = property(connection_, object, "Name");
  if (!value) return "";
  std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                        ? g_variant_get_string(value, nullptr)
                        : "";
  g_variant_unref(value);
  return out;
}

std::optional<Role> AccessibilityBus::role(const Accessible& object) const {
  GVariant* reply = call(connection_, object, kAccessible, "GetRole", nullptr, "(u)");
  if (!reply) return std::nullopt;
  uint32_t role = 0;
  g_variant_get(reply, "(u)", &role);
  g_variant_unref(reply);
  // The enum has a fixed underlying type, so a role number without an enumerator is kept and
  // compares unequal to the named ones.
  return Role(role);
}

bool AccessibilityBus::has_state(const Accessible& object, uint32_t state) const {
  GVariant* reply = call(connection_, object, kAccessible, "GetState", nullptr, "(au)");
  if (!reply) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(au)", &iter);
  // The states come as a bit set in 32-bit words, lowest first. State 12 is bit 12 of word 0;
  // state 37 would be bit 5 of word 1. A reply too short to hold the word leaves `set` false.
  uint32_t word = 0, index = 0;
  bool set = false;
  while (g_variant_iter_next(iter, "u", &word)) {
    if (index == state / 32) set = (word >> (state % 32)) & 1u;
    ++index;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return set;
}

// The question goes to the bus daemon, not to the object, so only `object.bus` matters and the
// application need not be answering.
std::optional<uint32_t> AccessibilityBus::pid(const Accessible& object) const {
  GVariant* reply =
      call(connection_, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
           "GetConnectionUnixProcessID", g_variant_new("(s)", object.bus.c_str()), "(u)");
  if (!reply) return std::nullopt;
  uint32_t pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

// ListNames also reports unique connection names such as ":1.5", and an empty `part` matches every
// name.
std::vector<std::string> AccessibilityBus::names_containing(const std::string& part) const {
  std::vector<std::string> out;
  GVariant* reply = call(connection_, {"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                         "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const char* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name))
    if (std::string(name).find(part) != std::string::npos) out.push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

std::vector<std::string> AccessibilityBus::child_paths(const std::string& bus,
                                                       const std::string& path) const {
  std::vector<std::string> out;
  GVariant* reply = call(connection_, {bus, path}, "org.freedesktop.DBus.Introspectable",
                         "Introspect", nullptr, "(s)");
  if (!reply) return out;
  const char* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  static const std::regex node("<node name=\"([^\"]+)\"");
  // The regex iterator keeps pointers into the string it searches, so the text needs a named copy
  // that lives as long as the loop.
  const std::string text = xml;
  for (std::sregex_iterator m(text.begin(), text.end(), node), end; m != end; ++m)
    out.push_back(path + "/" + (*m)[1].str());
  g_variant_unref(reply);
  return out;
}

// The subtree is fetched in full before `match` sees its first object, so an early hit saves no
// bus calls; a smaller `max_depth` does. Objects beyond the walk's cap are never offered to
// `match`.
std::optional<Accessible> AccessibilityBus::find(
    const Accessible& root, const std::function<bool(const Accessible&)>& match,
    int max_depth) const {
  for (const auto& object : subtree(root, max_depth))
    if (match(object)) return object;
  return std::nullopt;
}

std::vector<Accessible> AccessibilityBus::subtree(const Accessible& root, int max_depth) const {
  std::vector<Accessible> out;
  // The root has depth 0, so a `max_depth` of 1 gives the root and its direct children. The lambda
  // is held in a std::function so that it can call itself.
  std::function<void(const Accessible&, int)> walk = [&](const Accessible& object, int depth) {
    // Once the list is full, the remaining calls return here without asking the bus for more
    // children.
    if (out.size() >= kMaxWalk) return;
    out.push_back(object);
    if (depth < max_depth)
      for (const auto& child : children(object)) walk(child, depth + 1);
  };
  walk(root, 0);
  return out;
}

}  // namespace talmo::e2e
