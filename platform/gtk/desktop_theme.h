#pragma once
// Follows the desktop's light or dark preference for a window without a
// forced theme and reports each change. The settings portal's colour scheme
// wins where a portal runs; GTK's own settings decide otherwise. The outcome
// is handed to GTK (show_theme_in_gtk), the one place the window's widgets and
// the engine's pages take their light or dark look from.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

// Shows `theme` through GTK's settings: GTK draws the window's widgets by
// them, and the engine takes its pages' prefers-color-scheme from them.
// `desktop_theme_name` is the GTK theme the desktop chose.
void show_theme_in_gtk(Theme theme, std::string_view desktop_theme_name);
// GTK's theme name as it is now.
std::string gtk_theme_name();

class DesktopTheme {
 public:
  // `changed` runs on the main thread with the new theme.
  explicit DesktopTheme(std::function<void(Theme)> changed);
  ~DesktopTheme();
  DesktopTheme(const DesktopTheme&) = delete;

  Theme current() const { return current_; }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_read(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, gpointer link);
  void on_gtk_setting(GParamSpec* property);
  void set_portal_scheme(GVariant* value);
  // Recomputes the theme; `tell` says whether a change is reported.
  void update(bool tell);

  std::function<void(Theme)> changed_;
  Theme current_ = Theme::Light;
  std::optional<uint32_t> portal_scheme_;
  // The desktop's GTK settings, not what we wrote.
  bool gtk_prefers_dark_ = false;
  std::string gtk_theme_name_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  SignalConnection setting_watches_[2];  // GTK's settings: dark preference, theme name
  unsigned subscription_ = 0;
  // What the signal subscription holds: GDBus may still call it just after
  // unsubscribing, so it outlives us and is cleared when we go.
  struct Link {
    DesktopTheme* owner;
  };
  Link* link_ = nullptr;
};

}  // namespace talmo::platform::gtk
