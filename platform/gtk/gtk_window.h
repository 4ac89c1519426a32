#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/gtk/desktop_theme.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

class GtkApp;

class WindowGtk final : public Window {
 public:
  WindowGtk(GtkApp& app, const WindowOptions& options, WindowDelegate& delegate);
  ~WindowGtk() override;

  std::unique_ptr<WebView> create_webview(const WebViewOptions& options,
                                          WebViewDelegate& delegate) override;
  void show() override;
  void request_close() override;
  void destroy() override;

  std::string title() const override;
  double scale_factor() const override;
  PixelSize inner_size() const override;
  PixelSize outer_size() const override;
  PixelPosition inner_position() const override;
  PixelPosition outer_position() const override;
  std::optional<Monitor> current_monitor() const override;
  bool is_focused() const override;
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_always_on_top() const override;
  Theme theme() const override;
  const WindowOptions& options() const override { return options_; }
  void toggle_maximize() override;
  void minimize() override;
  void toggle_fullscreen() override;
  void set_size(double width, double height) override;
  void set_menu(const std::vector<MenuEntry>* menubar) override;
  Result<void> popup_menu(const std::vector<MenuEntry>& entries, double x, double y) override;
  void ask(const Prompt& prompt, std::function<void(bool)> answer) override;  // gtk_prompt.cpp
  // The menu bar's model (the window's own or the application's), for tests.
  GMenuModel* menubar_model() const;

  ::GtkWindow* native() const { return GTK_WINDOW(window_.get()); }

 private:
  GtkWidget* widget() const { return window_.get(); }
  // The pieces of construction, in order.
  void build_content();
  void apply_options();
  void watch_window();
  void follow_desktop_theme();

  // set_menu's menu, else the application's; null for none.
  GMenuModel* wanted_menubar() const;
  // A bar of wanted_menubar(), when the window has none yet (show() adds the
  // first, once the first load has started).
  void add_menubar();

  void emit(WindowEvent event);
  void watch_geometry();
  void check_resized();
  // Window-manager placement and hints, and moves the display server reports.
  void on_mapped();
  void check_moved();
  PixelSize physical_size(GtkWidget* widget) const;

  GtkApp& app_;
  WindowDelegate& delegate_;
  WindowOptions options_;
  GObjectPtr<GtkWidget> window_;
  GtkWidget* content_ = nullptr;  // menu bar (when the application has one) above the web view
  GtkWidget* webview_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PixelSize last_size_;
  PixelPosition last_position_{INT32_MIN, INT32_MIN};
  std::vector<SignalConnection> window_watches_;
  SignalConnection paint_watch_;      // the frame clock's, once mapped
  SignalConnection configure_watch_;  // the X server's, once mapped
  bool placed_ = false;
  std::unique_ptr<DesktopTheme> desktop_theme_;  // none when the theme is forced
  std::shared_ptr<RenderedMenu> own_menu_;       // set_menu's, while the window has one
};

}  // namespace talmo::platform::gtk
