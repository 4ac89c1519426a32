#pragma once
// The GTK 4 application: loop, posting, menus, monitors and the shared web
// engine context. Internal to the GTK backend.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

class GtkApp final : public App {
 public:
  explicit GtkApp(AppOptions options);
  ~GtkApp() override;

  int run(AppDelegate& delegate, int argc, char** argv) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> work) override;
  void post(std::function<void()> work) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                     std::function<void()> work) override;

  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowDelegate& delegate) override;
  void set_menu(const std::vector<MenuEntry>& menubar, MenuDelegate& delegate) override;
  void show_about(const AboutInfo& info) override;
  void hide_windows() override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  bool cursor_position(double& x, double& y) const override;
  Result<DecodedImage> decode_image(const Bytes& data, ImageFormat format,
                                    uint64_t max_pixels) const override;

  // A menu model whose items act through the application's MenuDelegate.
  GObjectPtr<GMenu> build_menu(const std::vector<MenuEntry>& entries);
  GtkApplication* native() const { return app_; }
  WebKitWebContext* web_context();
  GObjectPtr<WebKitNetworkSession> network_session(bool ephemeral);
  // Menu keys each window binds after its web view (see set_menu).
  GListModel* page_first_shortcuts() const { return G_LIST_MODEL(page_first_shortcuts_.get()); }
  GMenuModel* menubar_model() const {
    return menubar_.get() ? G_MENU_MODEL(menubar_.get()) : nullptr;
  }
  const AppOptions& options() const { return options_; }

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, int count, const char*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  static gboolean drain_queue(gpointer self);
  static gboolean on_terminate_signal(gpointer self);
  void launch_once();
  // Reports the system's network changes to the delegate.
  void watch_network();
  // Registers the app.<action> GAction once; with a target it carries the item id.
  void add_menu_action(const std::string& name, bool with_target);
  // Appends the entries to `menu`, registering their actions and keys.
  void fill(GMenu* menu, const std::vector<MenuEntry>& entries);

  AppOptions options_;
  GtkApplication* app_ = nullptr;
  AppDelegate* delegate_ = nullptr;
  MenuDelegate* menu_delegate_ = nullptr;
  std::thread::id main_thread_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool launched_ = false;
  bool loop_faulted_ = false;
  bool terminated_ = false;
  int exit_code_ = 0;
  GObjectPtr<GMenu> menubar_;
  std::vector<std::string> accel_actions_;  // actions the current menu gave keys
  GObjectPtr<GListStore> page_first_shortcuts_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitNetworkSession> session_;
  gulong network_handler_ = 0;
};

}  // namespace talmo::platform::gtk
