/*
 * Settles on one light or dark theme from the settings portal and GTK's own settings, shows it in
 * GTK and reports changes to a callback. The constructor starts from GTK's settings, then asks for
 * the session bus; once that arrives, on_bus() subscribes to portal changes and reads the current
 * value. Each source stores what it learned and calls update(), which decides. The stored GTK
 * values stay the desktop's own, because writes made here are ignored.
 */
#include "platform/gtk/desktop_theme.h"

#include <gtk/gtk.h>

#include "platform/gtk/color_scheme.h"

namespace talmo::platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";

// Set while we hand a theme to GTK, so those writes are not mistaken for the
// desktop's own GTK settings. Main thread only.
bool writing_gtk_setting = false;

// Async callbacks must ask this before touching `self`: the destructor cancels, and the callbacks
// still run afterwards.
bool cancelled(const GErrorSlot& error) {
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// g_object_get returns a copy the caller must free, which `owned` does after the result is built.
// A null name becomes an empty string.
std::string gtk_theme_name() {
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), kThemeName, &name, nullptr);
  GCharPtr owned(name);
  return name ? name : "";
}

void show_theme_in_gtk(Theme theme, std::string_view desktop_theme_name) {
  GtkSettings* settings = gtk_settings_get_default();
  // Written only where it differs: a value the application sets outranks the
  // desktop's later changes in GTK.
  gboolean dark = FALSE;
  g_object_get(settings, kPreferDark, &dark, nullptr);
  // For a light theme "Adwaita-dark" becomes "Adwaita"; for a dark one the name stays and the
  // preference alone changes. Copied because the shortened view is not null-terminated where it
  // ends.
  const std::string name(theme_name_showing(theme, desktop_theme_name));
  // GTK notifies during g_object_set, so on_gtk_setting() runs while the flag is still up.
  writing_gtk_setting = true;
  if (bool(dark) != (theme == Theme::Dark))
    g_object_set(settings, kPreferDark, theme == Theme::Dark, nullptr);
  if (name != gtk_theme_name()) g_object_set(settings, kThemeName, name.c_str(), nullptr);
  writing_gtk_setting = false;
}

DesktopTheme::DesktopTheme(std::function<void(Theme)> changed)
    : changed_(std::move(changed)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // Read before update() writes to GTK for the first time, so these are the desktop's values.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  g_object_get(settings, kPreferDark, &dark, nullptr);
  gtk_prefers_dark_ = dark;
  gtk_theme_name_ = gtk_theme_name();
  auto on_setting = [this](GtkSettings*, GParamSpec* property) { on_gtk_setting(property); };
  setting_watches_[0] =
      connect_signal(settings, "notify::gtk-application-prefer-dark-theme", on_setting);
  setting_watches_[1] = connect_signal(settings, "notify::gtk-theme-name", on_setting);
  update(false);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

// Cancelling covers the pending bus and read calls. A portal signal may still be delivered after
// unsubscribing, so the link is cut here but not deleted; the subscription's destroy function
// frees it.
DesktopTheme::~DesktopTheme() {
  g_cancellable_cancel(cancellable_.get());
  if (link_) link_->owner = nullptr;
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopTheme::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GErrorSlot error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (cancelled(error)) return;  // `self` is gone
  if (!bus) return;              // no session bus: GTK's settings decide
  auto* me = static_cast<DesktopTheme*>(self);
  me->bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  // Subscribed before reading, so no change falls between the two.
  me->link_ = new Link{me};
  me->subscription_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, me->link_,
      +[](gpointer link) { delete static_cast<Link*>(link); });
  // The reply may arrive after this object is gone, hence the cancellable.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, me->cancellable_.get(), on_read, me);
}

void DesktopTheme::on_read(GObject* bus, GAsyncResult* result, gpointer self) {
  GErrorSlot error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (cancelled(error)) return;
  if (!reply) return;  // no portal, or no such setting
  auto* me = static_cast<DesktopTheme*>(self);
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  // g_variant_get hands out a new reference for "v", released here.
  GVariantPtr owned(value);
  me->set_portal_scheme(value);
  // What the desktop prefers at start-up is no change.
  me->update(false);
}

void DesktopTheme::on_setting_changed(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant* parameters, gpointer link) {
  auto* me = static_cast<Link*>(link)->owner;
  if (!me || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from `parameters`, so they are not freed; `value` is a reference of
  // its own.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  GVariantPtr owned(value);
  // The subscription already filters by namespace, but other keys in it arrive here too.
  if (g_str_equal(ns, kAppearance) && g_str_equal(key, kColorScheme)) {
    me->set_portal_scheme(value);
    me->update(true);
  }
}

void DesktopTheme::set_portal_scheme(GVariant* value) {
  // Older portals wrap the value in one more variant.
  GVariantPtr inner(g_variant_ref(value));
  // Unwraps any depth, so a variant holding a variant holding uint32 1 yields 1. A value of
  // another type leaves the last known scheme in place.
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
    inner.reset(g_variant_get_variant(inner.get()));
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
    portal_scheme_ = g_variant_get_uint32(inner.get());
}

// Serves both watched properties; the name tells which one to read again.
void DesktopTheme::on_gtk_setting(GParamSpec* property) {
  if (writing_gtk_setting) return;
  if (g_str_equal(property->name, kPreferDark)) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), kPreferDark, &dark, nullptr);
    gtk_prefers_dark_ = dark;
  } else {
    gtk_theme_name_ = gtk_theme_name();
  }
  update(true);
}

void DesktopTheme::update(bool tell) {
  Theme now = desktop_theme(portal_scheme_, gtk_prefers_dark_, gtk_theme_name_);
  // Done even if the theme is unchanged, since the desktop's theme name may have changed. When
  // light gives way to dark, this also restores the "-dark" name that was dropped.
  show_theme_in_gtk(now, gtk_theme_name_);
  if (now == current_) return;
  // Stored before the callback runs, so a nested update() compares with the new theme.
  current_ = now;
  if (tell) changed_(now);
}

}  // namespace talmo::platform::gtk
