#pragma once
// The GTK 4 application: loop, posting, menus, monitors and the shared web
// engine context. Internal to the GTK backend.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "base/main_thread.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/session_bus.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

class GtkApp final : public App {
 public:
  explicit GtkApp(AppOptions options);
  ~GtkApp() override;

  int run(AppDelegate& delegate, int argc, char** argv) override;
  void exit(int code) override;
  void post(std::function<void()> work) override;
  bool is_main_thread() const override { return on_main_thread(); }
  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                     std::function<void()> work) override;

  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowDelegate& delegate) override;
  void set_menu(const std::vector<MenuEntry>& menubar, MenuDelegate& delegate) override;
  // Opens an About panel (a menu's About item does).
  void show_about(const AboutInfo& info);
  void hide_windows() override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Point> cursor_position() const override;
  Result<DecodedImage> decode_image(const Bytes& data, ImageFormat format,
                                    uint64_t max_pixels) const override;

  // Menu models whose items act through the application's MenuDelegate.
  GtkMenus& menus() { return menus_; }
  GtkApplication* native() const { return app_.get(); }
  WebKitWebContext* web_context();
  // Registers `handler` (its user data: this application) for a URL scheme on
  // the web context, once per scheme: the engine takes one registration each.
  void register_scheme(const std::string& scheme, WebKitURISchemeRequestCallback handler);
  GObjectPtr<WebKitNetworkSession> network_session(bool ephemeral);
  const AppOptions& options() const { return options_; }

 private:
  void on_startup();
  int on_command_line(GApplicationCommandLine* command_line);
  void on_activate();
  void on_shutdown();
  static gboolean drain_queue(gpointer self);
  static gboolean on_terminate_signal(gpointer self);
  void launch_once();
  // A launch without URLs while running: reopen, then bring the windows forward.
  void reopen(const std::string& activation_token);
  void bring_forward(const std::string& activation_token);
  // Reports the system's network changes to the delegate.
  void watch_network();

  AppOptions options_;
  SessionBus session_bus_;
  GObjectPtr<GtkApplication> app_;
  AppDelegate* delegate_ = nullptr;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool launched_ = false;
  bool loop_faulted_ = false;
  bool terminated_ = false;
  int exit_code_ = 0;
  GtkMenus menus_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::set<std::string> registered_schemes_;  // on web_context_
  GObjectPtr<WebKitNetworkSession> session_;
  SignalConnection network_watch_;
  SourceTag sigterm_watch_, sigint_watch_;
};

}  // namespace talmo::platform::gtk
