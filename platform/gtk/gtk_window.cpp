#include "platform/gtk/gtk_window.h"

#include <cmath>

#include "base/main_thread.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_webview.h"
#include "platform/gtk/x11_window.h"

namespace talmo::platform::gtk {
namespace {

void apply_background(GtkWidget* widget, const Rgba& color) {
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", color.r,
                color.g, color.b, color.a / 255.0);
  gtk_css_provider_load_from_data(provider.get(), css, -1);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The menu bar above the web view, if the window shows one.
GtkPopoverMenuBar* menubar_in(GtkWidget* content) {
  GtkWidget* first = gtk_widget_get_first_child(content);
  return first && GTK_IS_POPOVER_MENU_BAR(first) ? GTK_POPOVER_MENU_BAR(first) : nullptr;
}

int menubar_height(GtkWidget* content) {
  GtkPopoverMenuBar* bar = menubar_in(content);
  if (!bar) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_measure(GTK_WIDGET(bar), GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                     nullptr);
  return natural;
}

// The title bar GTK draws itself where the compositor draws none (Wayland
// without server-side decorations). It exists once the window is realized
// and, unlike the window manager's frame on X11, counts in the default size.
int titlebar_height(GtkWidget* window) {
  for (GtkWidget* c = gtk_widget_get_first_child(window); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_visible(c) || !gtk_widget_has_css_class(c, "titlebar")) continue;
    int minimum = 0, natural = 0;
    gtk_widget_measure(c, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
    return natural;
  }
  return 0;
}

}  // namespace

WindowGtk::WindowGtk(GtkApp& app, const WindowOptions& options, WindowDelegate& delegate)
    : app_(app),
      delegate_(delegate),
      options_(options),
      // A plain GtkWindow: GtkApplication exports a GtkApplicationWindow's
      // actions on the session bus. Menu items and keys reach our own action
      // group instead. GTK keeps toplevels alive by itself; this reference is ours.
      window_(GObjectPtr<GtkWidget>::retain(gtk_window_new())) {
  TALMO_ASSERT_MAIN_THREAD();
  gtk_window_set_application(native(), app.native());
  build_content();
  apply_options();
  watch_window();
  if (!options_.theme) follow_desktop_theme();
  // Shown by show(), once the window has its content.
}

void WindowGtk::build_content() {
  gtk_widget_insert_action_group(widget(), GtkMenus::kPrefix, app_.menus().actions());
  // The menu bar goes into our own box so the web view keeps the configured
  // size. It is added by show(), once the first load has started.
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_window_set_child(native(), content_);
  // Reached only by keys the web view passes on (bubble phase).
  GtkEventController* keys =
      gtk_shortcut_controller_new_for_model(app_.menus().page_first_shortcuts());
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  gtk_widget_add_controller(widget(), keys);
}

void WindowGtk::apply_options() {
  ::GtkWindow* w = native();
  gtk_window_set_title(w, options_.title.c_str());
  set_size(options_.width, options_.height);
  gtk_window_set_resizable(w, options_.resizable);
  gtk_window_set_decorated(w, options_.decorations);
  gtk_window_set_deletable(w, options_.closable);
  if (options_.min_width || options_.min_height)
    gtk_widget_set_size_request(content_, int(options_.min_width.value_or(-1)),
                                int(options_.min_height.value_or(-1)));
  if (options_.theme) show_theme_in_gtk(*options_.theme, gtk_theme_name());
  if (options_.background) apply_background(widget(), *options_.background);
  if (auto* parent = dynamic_cast<WindowGtk*>(options_.parent))
    gtk_window_set_transient_for(w, parent->native());
  if (options_.fullscreen) gtk_window_fullscreen(w);
  if (options_.maximized) gtk_window_maximize(w);
}

void WindowGtk::watch_window() {
  auto watch = [this](const char* signal, auto handler) {
    window_watches_.push_back(connect_signal(native(), signal, std::move(handler)));
  };
  watch("close-request", [this](::GtkWindow*) -> gboolean {
    request_close();
    return TRUE;
  });
  watch("notify::is-active", [this](::GtkWindow*, GParamSpec*) {
    emit({.kind = WindowEvent::Kind::Focused, .focused = is_focused()});
  });
  watch("notify::scale-factor", [this](::GtkWindow*, GParamSpec*) {
    auto size = inner_size();
    emit({.kind = WindowEvent::Kind::ScaleChanged,
          .width = size.width,
          .height = size.height,
          .scale_factor = scale_factor()});
  });
  watch("map", [this](::GtkWindow*) {
    watch_geometry();
    on_mapped();
  });
}

void WindowGtk::follow_desktop_theme() {
  desktop_theme_ = std::make_unique<DesktopTheme>(
      [this](Theme theme) { emit({.kind = WindowEvent::Kind::ThemeChanged, .theme = theme}); });
}

WindowGtk::~WindowGtk() {
  TALMO_ASSERT_MAIN_THREAD();
  *alive_ = false;
  // Nothing of ours may run while the window goes.
  desktop_theme_.reset();
  configure_watch_.disconnect();
  paint_watch_.disconnect();
  window_watches_.clear();
  gtk_window_destroy(native());
}

void WindowGtk::emit(WindowEvent event) {
  std::weak_ptr<bool> alive = alive_;
  app_.post([this, alive, event] {
    if (auto a = alive.lock(); a && *a) delegate_.on_window_event(event);
  });
}

void WindowGtk::watch_geometry() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget());
  if (!clock) return;
  // Checked once per painted frame: size changes always repaint, so no polling is needed.
  paint_watch_ = connect_signal(clock, "after-paint", [this](GdkFrameClock*) { check_resized(); });
}

void WindowGtk::check_resized() {
  auto size = inner_size();
  if (size.width == last_size_.width && size.height == last_size_.height) return;
  bool first = last_size_.width == 0 && last_size_.height == 0;
  last_size_ = size;
  if (!first)
    emit({.kind = WindowEvent::Kind::Resized, .width = size.width, .height = size.height});
}

// Only X11 lets a client place itself or ask for these hints; elsewhere they
// stay unapplied and no moves are reported (a Wayland client never learns
// its position).
void WindowGtk::on_mapped() {
  if (!placed_ && options_.x && options_.y) {
    double scale = scale_factor();
    x11::move(widget(),
              {int(std::lround(*options_.x * scale)), int(std::lround(*options_.y * scale))});
  }
  placed_ = true;
  // Window managers forget these when a window is withdrawn, so every map asks again.
  x11::request(widget(), {.above = options_.always_on_top,
                          .below = options_.always_on_bottom,
                          .skip_taskbar = options_.skip_taskbar,
                          .all_workspaces = options_.visible_on_all_workspaces});
  configure_watch_ = x11::watch_configure(widget(), [this] { check_moved(); });
  last_position_ = outer_position();
}

void WindowGtk::check_moved() {
  auto position = outer_position();
  if (position.x == last_position_.x && position.y == last_position_.y) return;
  last_position_ = position;
  emit({.kind = WindowEvent::Kind::Moved, .x = position.x, .y = position.y});
}

std::unique_ptr<WebView> WindowGtk::create_webview(const WebViewOptions& options,
                                                   WebViewDelegate& delegate) {
  TALMO_ASSERT_MAIN_THREAD();
  auto view = std::make_unique<GtkWebView>(app_, options, delegate);
  webview_ = view->widget();
  gtk_widget_set_hexpand(webview_, TRUE);
  gtk_widget_set_vexpand(webview_, TRUE);
  gtk_box_append(GTK_BOX(content_), webview_);
  // In its window and focused before it loads and before the window is shown:
  // a web view that loads outside a window, or gains focus on screen, makes
  // the engine read the keyboard's modifier state, a Gdk critical on a seat
  // without a keyboard (a headless compositor).
  gtk_widget_grab_focus(webview_);
  view->navigate(options.url);
  return view;
}

void WindowGtk::show() {
  TALMO_ASSERT_MAIN_THREAD();
  // Building a menu bar takes milliseconds; the first loads start meanwhile.
  add_menubar();
  // Realized first, so the size counts a title bar of GTK's own.
  gtk_widget_realize(widget());
  set_size(options_.width, options_.height);
  if (options_.visible) {
    if (options_.focus)
      gtk_window_present(native());
    else
      gtk_widget_set_visible(widget(), TRUE);
  }
}

void WindowGtk::request_close() {
  TALMO_ASSERT_MAIN_THREAD();
  // The close button never closes directly: the shell decides.
  emit({.kind = WindowEvent::Kind::CloseRequested});
}

void WindowGtk::destroy() {
  TALMO_ASSERT_MAIN_THREAD();
  gtk_widget_set_visible(widget(), FALSE);
  emit({.kind = WindowEvent::Kind::Destroyed});
}

std::string WindowGtk::title() const {
  TALMO_ASSERT_MAIN_THREAD();
  const char* t = gtk_window_get_title(native());
  return t ? t : "";
}

double WindowGtk::scale_factor() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_widget_get_scale_factor(widget());
}

PixelSize WindowGtk::physical_size(GtkWidget* widget) const {
  double scale = scale_factor();
  return {uint32_t(std::max(0, gtk_widget_get_width(widget)) * scale),
          uint32_t(std::max(0, gtk_widget_get_height(widget)) * scale)};
}

PixelSize WindowGtk::inner_size() const {
  TALMO_ASSERT_MAIN_THREAD();
  return physical_size(webview_ ? webview_ : content_);
}

PixelSize WindowGtk::outer_size() const {
  TALMO_ASSERT_MAIN_THREAD();
  return physical_size(widget());
}

PixelPosition WindowGtk::outer_position() const {
  TALMO_ASSERT_MAIN_THREAD();
  auto origin = x11::frame_origin(widget()).value_or(x11::Point{});
  return {origin.x, origin.y};
}

PixelPosition WindowGtk::inner_position() const {
  TALMO_ASSERT_MAIN_THREAD();
  auto origin = x11::client_origin(widget()).value_or(x11::Point{});
  PixelPosition position{origin.x, origin.y};
  GtkWidget* inner = webview_ ? webview_ : content_;
  graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0), out;
  if (gtk_widget_compute_point(inner, widget(), &zero, &out)) {
    position.x += int32_t(out.x * scale_factor());
    position.y += int32_t(out.y * scale_factor());
  }
  return position;
}

std::optional<Monitor> WindowGtk::current_monitor() const {
  TALMO_ASSERT_MAIN_THREAD();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget()));
  if (!surface) return app_.primary_monitor();
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
  if (!monitor) return app_.primary_monitor();
  for (const auto& m : app_.monitors()) {
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    if (m.x == g.x && m.y == g.y && m.width == g.width && m.height == g.height) return m;
  }
  return app_.primary_monitor();
}

bool WindowGtk::is_focused() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_window_is_active(native());
}
bool WindowGtk::is_visible() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_widget_get_visible(widget());
}
bool WindowGtk::is_maximized() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_window_is_maximized(native());
}
bool WindowGtk::is_fullscreen() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_window_is_fullscreen(native());
}
bool WindowGtk::is_decorated() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_window_get_decorated(native());
}
bool WindowGtk::is_resizable() const {
  TALMO_ASSERT_MAIN_THREAD();
  return gtk_window_get_resizable(native());
}

bool WindowGtk::is_minimized() const {
  TALMO_ASSERT_MAIN_THREAD();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget()));
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

Theme WindowGtk::theme() const {
  TALMO_ASSERT_MAIN_THREAD();
  if (options_.theme) return *options_.theme;
  return desktop_theme_ ? desktop_theme_->current() : Theme::Light;
}

bool WindowGtk::is_always_on_top() const {
  TALMO_ASSERT_MAIN_THREAD();
  return x11::is_above(widget());
}

void WindowGtk::toggle_maximize() {
  TALMO_ASSERT_MAIN_THREAD();
  if (is_maximized())
    gtk_window_unmaximize(native());
  else
    gtk_window_maximize(native());
}

void WindowGtk::minimize() {
  TALMO_ASSERT_MAIN_THREAD();
  gtk_window_minimize(native());
}

void WindowGtk::toggle_fullscreen() {
  TALMO_ASSERT_MAIN_THREAD();
  if (is_fullscreen())
    gtk_window_unfullscreen(native());
  else
    gtk_window_fullscreen(native());
}

void WindowGtk::set_size(double width, double height) {
  TALMO_ASSERT_MAIN_THREAD();
  // The configured size is the web view's: what GTK puts around it comes on top.
  gtk_window_set_default_size(
      native(), int(std::lround(width)),
      int(std::lround(height)) + menubar_height(content_) + titlebar_height(widget()));
}

GMenuModel* WindowGtk::menubar_model() const {
  GtkPopoverMenuBar* bar = menubar_in(content_);
  return bar ? gtk_popover_menu_bar_get_menu_model(bar) : nullptr;
}

void WindowGtk::set_menu(const std::vector<MenuEntry>* menubar) {
  TALMO_ASSERT_MAIN_THREAD();
  own_menu_ = menubar ? app_.menus().render(*menubar) : nullptr;
  GMenuModel* model = wanted_menubar();
  if (GtkPopoverMenuBar* bar = menubar_in(content_)) {
    if (!model) return gtk_box_remove(GTK_BOX(content_), GTK_WIDGET(bar));
    gtk_popover_menu_bar_set_menu_model(bar, model);
    return follow_disabled_submenus(bar);
  }
  add_menubar();
}

GMenuModel* WindowGtk::wanted_menubar() const {
  return own_menu_ ? own_menu_->model() : app_.menus().menubar();
}

void WindowGtk::add_menubar() {
  GMenuModel* model = wanted_menubar();
  if (!model || menubar_in(content_)) return;
  gtk_box_prepend(GTK_BOX(content_), gtk_popover_menu_bar_new_from_model(model));
  follow_disabled_submenus(menubar_in(content_));
}

Result<void> WindowGtk::popup_menu(const std::vector<MenuEntry>& entries, double x, double y) {
  TALMO_ASSERT_MAIN_THREAD();
  if (!gtk_widget_get_mapped(widget())) return fail("the window is not shown, so no menu can open");
  auto rendered = app_.menus().render(entries);
  GtkWidget* popover = gtk_popover_menu_new_from_model(rendered->model());
  // The items' actions live as long as the popover.
  g_object_set_data_full(
      G_OBJECT(popover), "talmo-rendered-menu", new std::shared_ptr<RenderedMenu>(rendered),
      +[](gpointer data) { delete static_cast<std::shared_ptr<RenderedMenu>*>(data); });
  gtk_widget_set_parent(popover, content_);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  GdkRectangle at{int(std::lround(x)), int(std::lround(y)), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
  // The popover is single-use: it leaves its parent once closed.
  connect_for_life(GTK_POPOVER(popover), "closed", [](GtkPopover* closed) {
    g_idle_add(
        +[](gpointer widget) -> gboolean {
          gtk_widget_unparent(GTK_WIDGET(widget));
          return G_SOURCE_REMOVE;
        },
        closed);
  });
  gtk_popover_popup(GTK_POPOVER(popover));
  return {};
}

}  // namespace talmo::platform::gtk
