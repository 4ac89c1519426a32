/*
 * Serves a small D-Bus object from a thread with its own GLib main context. The constructor blocks
 * until serve() reports either success or a reason for failure; error_ is not written after that,
 * so other threads can read it without the lock. Client calls are answered on the service thread
 * while set_color_scheme() emits from its caller's thread, which is why the value and the read
 * count are atomic. The destructor stops the loop and joins the thread before it frees the shared
 * State.
 */
#include "tests/e2e/support/settings_portal.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

namespace talmo::e2e {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

}  // namespace

// Filled in by the service thread before `started` turns true. `loop` stays null when startup
// fails, which tells the destructor that there is nothing to quit.
struct SettingsPortal::State {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
};

SettingsPortal::SettingsPortal(uint32_t color_scheme) : color_scheme_(color_scheme) {
  state_ = new State;
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(state_->mutex);
  // The flag, not the notification, is what counts: if serve() reports before this wait begins,
  // the predicate already holds and nothing is missed.
  state_->ready.wait(lock, [&] { return state_->started; });
}

SettingsPortal::~SettingsPortal() {
  // Queued on the portal's own context, so it lands even before the loop runs.
  if (state_->loop)
    g_main_context_invoke(
        state_->context,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        state_->loop);
  // serve() uses *state_ until it returns, so the join must come before the delete.
  thread_.join();
  delete state_;
}

void SettingsPortal::serve() {
  State& s = *state_;
  s.context = g_main_context_new();
  // GDBus runs the handlers of a registered object in the context that is the thread's default at
  // registration, so this has to come first.
  g_main_context_push_thread_default(s.context);
  auto started = [&](std::string error) {
    std::lock_guard lock(s.mutex);
    // Written under the mutex before `started` is set, so the constructor sees the final text when
    // it wakes.
    error_ = std::move(error);
    s.started = true;
    s.ready.notify_all();
  };

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // This is a private connection, not the shared one from g_bus_get(), so closing it at the end
  // affects no other user of the bus in this process.
  if (address)
    s.bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  g_free(address);
  if (!s.bus) {
    started(std::string("no session bus: ") + (error ? error->message : "?"));
    g_clear_error(&error);
    g_main_context_pop_thread_default(s.context);
    return g_main_context_unref(s.context);
  }

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<SettingsPortal*>(self);
        const char *ns = nullptr, *key = nullptr;
        // "&s" borrows the strings from `parameters`, so they are not freed. GDBus checks the
        // arguments against the introspection data before it calls this handler.
        g_variant_get(parameters, "(&s&s)", &ns, &key);
        if (!g_str_equal(ns, "org.freedesktop.appearance") || !g_str_equal(key, "color-scheme"))
          return g_dbus_method_invocation_return_dbus_error(
              invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        ++me->reads_;
        // For the value 1, ReadOne replies with one variant around uint32 1, and Read with a
        // variant inside a variant. The new values are floating, and the tuple built around them
        // takes them over.
        GVariant* value = g_variant_new_uint32(me->color_scheme_.load());
        // Read answers with the value wrapped twice, as portals before version 2 did.
        if (g_str_equal(method, "Read")) value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      },
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
          gpointer) -> GVariant* { return g_variant_new_uint32(1); },
      nullptr,
      {}};
  g_dbus_connection_register_object(s.bus, kPath, node->interfaces[0], &vtable, this, nullptr,
                                    &error);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(node);
  // The name is requested after the object is registered, so a client that sees the name appear
  // finds the object behind it.
  GVariant* reply = g_dbus_connection_call_sync(
      s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  uint32_t result = 0;
  if (reply) g_variant_get(reply, "(u)", &result), g_variant_unref(reply);
  g_clear_error(&error);
  if (result != 1 /* PRIMARY_OWNER */) {
    started(std::string(kName) + " is already owned on this bus");
  } else {
    // The loop must exist before started() releases the constructor, because the destructor reads
    // `loop` to decide whether to quit it.
    s.loop = g_main_loop_new(s.context, FALSE);
    started("");
    g_main_loop_run(s.loop);
    g_main_loop_unref(s.loop);
  }
  g_dbus_connection_close_sync(s.bus, nullptr, nullptr);  // gives the name up
  g_object_unref(s.bus);
  g_main_context_pop_thread_default(s.context);
  g_main_context_unref(s.context);
}

void SettingsPortal::set_color_scheme(uint32_t value) {
  // Stored before the signal goes out, so a client that reads again on SettingChanged gets the new
  // value.
  color_scheme_ = value;
  // After a failed start the connection is null or already released, so it must not be touched.
  if (!error_.empty()) return;
  g_dbus_connection_emit_signal(state_->bus, nullptr, kPath, kInterface, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(value)),
                                nullptr);
  // Blocks until the signal has been written out, instead of leaving it queued in this process.
  g_dbus_connection_flush_sync(state_->bus, nullptr, nullptr);
}

}  // namespace talmo::e2e
