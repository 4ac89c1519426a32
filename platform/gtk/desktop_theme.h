#pragma once
// Follows the desktop's light or dark preference for a window without a
// forced theme and reports each change. The settings portal's colour scheme
// wins where a portal runs (it is also handed to GTK, which draws the window's
// own widgets by it); GTK's own settings decide otherwise.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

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
  bool gtk_prefers_dark_ = false;  // the desktop's GTK setting, not what we wrote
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
