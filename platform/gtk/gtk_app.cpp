#include "platform/gtk/gtk_app.h"

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "base/fault.h"
#include "platform/gtk/gtk_window.h"

namespace talmo::platform {

std::unique_ptr<App> App::create(AppOptions options) {
  return std::make_unique<gtk::GtkApp>(std::move(options));
}

namespace gtk {
namespace {

// Bounds one turn of queued work so a flood cannot starve drawing and input.
constexpr int kMaxWorkPerTurn = 256;

struct MenuActionTarget {
  GtkApp* app;
  MenuDelegate** delegate;
  std::string action;
};

}  // namespace

GtkApp::GtkApp(AppOptions options) : options_(std::move(options)) {
  main_thread_ = std::this_thread::get_id();
  // Exists before the loop runs so the menu and its actions can be installed first.
  app_ = gtk_application_new(options_.id.c_str(), G_APPLICATION_HANDLES_OPEN);
  page_first_shortcuts_ = GObjectPtr<GListStore>::adopt(g_list_store_new(GTK_TYPE_SHORTCUT));
}

GtkApp::~GtkApp() {
  if (network_handler_)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
  if (app_) g_object_unref(app_);
}

int GtkApp::run(AppDelegate& delegate, int argc, char** argv) {
  delegate_ = &delegate;
  main_thread_ = std::this_thread::get_id();
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown), this);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  if (loop_faulted_) return 101;
  // A second launch hands its URLs to the running instance and ends here.
  if (!launched_) return status;
  return exit_code_;
}

void GtkApp::on_startup(GApplication* application, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // The shell decides when the loop ends, not the window count.
  g_application_hold(application);
  if (self->menubar_) gtk_application_set_menubar(self->app_, G_MENU_MODEL(self->menubar_.get()));
  g_unix_signal_add(SIGTERM, on_terminate_signal, self);
  g_unix_signal_add(SIGINT, on_terminate_signal, self);
  self->watch_network();
}

void GtkApp::watch_network() {
  network_handler_ =
      g_signal_connect(g_network_monitor_get_default(), "network-changed",
                       as_callback(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                         auto* self = static_cast<GtkApp*>(data);
                         self->post([self, available] {
                           if (self->delegate_) self->delegate_->on_network_changed(available);
                         });
                       }),
                       this);
}

gboolean GtkApp::on_terminate_signal(gpointer data) {
  static_cast<GtkApp*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkApp::launch_once() {
  launched_ = true;
  run_os_callback([&] { delegate_->on_launched(); });
}

void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (!self->launched_) return self->launch_once();
  bool visible = false;
  for (GList* w = gtk_application_get_windows(self->app_); w; w = w->next)
    visible = visible || gtk_widget_get_visible(GTK_WIDGET(w->data));
  run_os_callback([&] { self->delegate_->on_reopen(visible); });
}

void GtkApp::on_open(GApplication*, GFile** files, int count, const char*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<char, GFreeDeleter> uri(g_file_get_uri(files[i]));
    if (uri) urls.emplace_back(uri.get());
  }
  // URLs handed to the first launch arrive before launching has finished.
  run_os_callback([&] { self->delegate_->on_urls_opened(urls); });
  if (!self->launched_) self->launch_once();
}

void GtkApp::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->loop_faulted_ || !self->launched_ || self->terminated_) return;
  self->terminated_ = true;
  run_os_callback([&] { self->delegate_->on_will_terminate(); });
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  if (app_) g_application_quit(G_APPLICATION(app_));
}

void GtkApp::run_on_main(std::function<void()> work) {
  if (is_main_thread()) return work();
  post(std::move(work));
}

void GtkApp::post(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(work));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
  }
}

gboolean GtkApp::drain_queue(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  for (int done = 0; done < kMaxWorkPerTurn; ++done) {
    std::function<void()> work;
    {
      std::lock_guard lock(self->queue_mutex_);
      if (self->queue_.empty()) {
        self->drain_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    try {
      work();
    } catch (const FaultUnwind&) {
      // The fault was reported; stop the loop and leave without the exit sequence.
      self->loop_faulted_ = true;
      std::lock_guard lock(self->queue_mutex_);
      self->queue_.clear();
      self->drain_scheduled_ = false;
      g_application_quit(G_APPLICATION(self->app_));
      return G_SOURCE_REMOVE;
    }
  }
  return G_SOURCE_CONTINUE;
}

namespace {

// One GLib timeout. What it runs goes through the loop's queue, so a fault in
// it ends the loop as any queued work does.
class TimeoutTimer final : public Timer {
 public:
  TimeoutTimer(GtkApp& app, std::chrono::milliseconds delay, std::function<void()> work)
      : state_(std::make_shared<State>(State{app, std::move(work)})) {
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::max<int64_t>(0, delay.count())),
                                 fire, new std::shared_ptr<State>(state_), [](gpointer data) {
                                   delete static_cast<std::shared_ptr<State>*>(data);
                                 });
  }
  ~TimeoutTimer() override {
    state_->cancelled = true;
    if (!state_->fired) g_source_remove(source_);
  }

 private:
  struct State {
    GtkApp& app;
    std::function<void()> work;
    bool fired = false, cancelled = false;
  };
  static gboolean fire(gpointer data) {
    std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
    state->fired = true;
    state->app.post([state] {
      if (!state->cancelled) state->work();
    });
    return G_SOURCE_REMOVE;
  }

  std::shared_ptr<State> state_;
  guint source_ = 0;
};

}  // namespace

std::unique_ptr<Timer> GtkApp::start_timer(std::chrono::milliseconds delay,
                                           std::function<void()> work) {
  return std::make_unique<TimeoutTimer>(*this, delay, std::move(work));
}

Result<std::unique_ptr<Window>> GtkApp::create_window(const WindowOptions& options,
                                                      WindowDelegate& delegate) {
  return std::unique_ptr<Window>(std::make_unique<WindowGtk>(*this, options, delegate));
}

// ---- menus ----

void GtkApp::add_menu_action(const std::string& name, bool with_target) {
  if (g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str())) return;
  GSimpleAction* simple =
      g_simple_action_new(name.c_str(), with_target ? G_VARIANT_TYPE_STRING : nullptr);
  if (name == "disabled") g_simple_action_set_enabled(simple, FALSE);
  auto* target = new MenuActionTarget{this, &menu_delegate_, name};
  g_signal_connect_data(
      simple, "activate", as_callback(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* t = static_cast<MenuActionTarget*>(data);
        std::string id = parameter ? g_variant_get_string(parameter, nullptr) : "";
        std::string action = t->action;
        MenuDelegate** delegate = t->delegate;
        // Activations travel through the loop like every other event.
        t->app->post([delegate, action, id] {
          if (*delegate) (*delegate)->on_menu_action(action, id);
        });
      }),
      target, +[](gpointer data, GClosure*) { delete static_cast<MenuActionTarget*>(data); },
      GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(simple));
  g_object_unref(simple);
}

namespace {

// Editing keys go to the page first, as pages that edit text (and take Ctrl+Z
// or Ctrl+A over) expect: they are bound in each window after the web view,
// which passes on only the keys the page did not cancel and the engine did
// not handle itself. Application shortcuts would run before the page sees the
// key. Quit, Close Window and the window commands stay application shortcuts
// so no page can hold them back.
bool page_first(const std::string& action) {
  static const char* const kEditing[] = {"undo", "redo", "cut", "copy", "paste", "select-all"};
  return std::find(std::begin(kEditing), std::end(kEditing), action) != std::end(kEditing);
}

struct MenuFill {
  GtkApp& app;
  std::function<void(const std::string&, bool)> add_action;
  std::vector<std::string>& accel_actions;  // detailed action names given app shortcuts
  GListStore* page_first_shortcuts;
};

void bind_key(MenuFill& fill, const MenuEntry& entry, const std::string& detailed) {
  // An action reachable twice (Close Window) is bound once.
  auto& done = fill.accel_actions;
  if (std::find(done.begin(), done.end(), detailed) != done.end()) return;
  done.push_back(detailed);
  if (page_first(entry.action)) {
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(entry.accelerator.c_str());
    if (!trigger) return;
    GtkShortcut* shortcut = gtk_shortcut_new(trigger, gtk_named_action_new(detailed.c_str()));
    g_list_store_append(fill.page_first_shortcuts, shortcut);
    g_object_unref(shortcut);
    return;
  }
  const char* accels[] = {entry.accelerator.c_str(), nullptr};
  gtk_application_set_accels_for_action(fill.app.native(), detailed.c_str(), accels);
}

void fill_menu(MenuFill& fill, GMenu* menu, const std::vector<MenuEntry>& entries) {
  GObjectPtr<GMenu> section = GObjectPtr<GMenu>::adopt(g_menu_new());
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    section = GObjectPtr<GMenu>::adopt(g_menu_new());
  };
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        flush();
        break;
      case MenuEntry::Kind::Submenu: {
        // Empty submenus (Services, Help) stay: GTK shows them with an empty popover.
        GObjectPtr<GMenu> sub = GObjectPtr<GMenu>::adopt(g_menu_new());
        fill_menu(fill, sub.get(), entry.children);
        g_menu_append_submenu(section.get(), entry.label.c_str(), G_MENU_MODEL(sub.get()));
        break;
      }
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Check: {
        // GTK greys out an item only when its action is missing or disabled, so
        // every enabled item gets a live action and a disabled one points at
        // the one action that is always off.
        std::string detailed;
        if (!entry.enabled) {
          fill.add_action("disabled", true);
          detailed = "app.disabled::" + entry.id;
        } else if (entry.action == "custom" || entry.action.empty()) {
          fill.add_action("custom", true);
          detailed = "app.custom::" + entry.id;
        } else {
          fill.add_action(entry.action, false);
          detailed = "app." + entry.action;
        }
        GObjectPtr<GMenuItem> item =
            GObjectPtr<GMenuItem>::adopt(g_menu_item_new(entry.label.c_str(), detailed.c_str()));
        if (!entry.accelerator.empty()) {
          g_menu_item_set_attribute(item.get(), "accel", "s", entry.accelerator.c_str());
          if (entry.enabled) bind_key(fill, entry, detailed);
        }
        g_menu_append_item(section.get(), item.get());
        break;
      }
    }
  }
  flush();
}

}  // namespace

void GtkApp::fill(GMenu* menu, const std::vector<MenuEntry>& entries) {
  MenuFill fill{
      *this,
      [this](const std::string& action, bool with_target) { add_menu_action(action, with_target); },
      accel_actions_, page_first_shortcuts_.get()};
  fill_menu(fill, menu, entries);
}

GObjectPtr<GMenu> GtkApp::build_menu(const std::vector<MenuEntry>& entries) {
  auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
  fill(menu.get(), entries);
  return menu;
}

void GtkApp::set_menu(const std::vector<MenuEntry>& menubar, MenuDelegate& delegate) {
  menu_delegate_ = &delegate;
  // Keys of the previous menu must not outlive it.
  const char* none[] = {nullptr};
  for (const auto& detailed : accel_actions_)
    gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
  accel_actions_.clear();
  g_list_store_remove_all(page_first_shortcuts_.get());
  // The same model object is refilled so menu bars already showing it follow.
  if (!menubar_)
    menubar_ = GObjectPtr<GMenu>::adopt(g_menu_new());
  else
    g_menu_remove_all(menubar_.get());
  fill(menubar_.get(), menubar);
  // GTK takes a menu bar only from a registered application.
  if (g_application_get_is_registered(G_APPLICATION(app_)))
    gtk_application_set_menubar(app_, G_MENU_MODEL(menubar_.get()));
}

void GtkApp::show_about(const AboutInfo& info) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), info.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), info.version.c_str());
  if (!info.copyright.empty())
    gtk_about_dialog_set_copyright(GTK_ABOUT_DIALOG(dialog), info.copyright.c_str());
  std::vector<const char*> authors;
  for (const auto& a : info.authors) authors.push_back(a.c_str());
  authors.push_back(nullptr);
  if (authors.size() > 1) gtk_about_dialog_set_authors(GTK_ABOUT_DIALOG(dialog), authors.data());
  if (::GtkWindow* active = gtk_application_get_active_window(app_))
    gtk_window_set_transient_for(GTK_WINDOW(dialog), active);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkApp::hide_windows() {
  // X11 desktops have no application-wide hide: minimise every window instead.
  for (GList* w = gtk_application_get_windows(app_); w; w = w->next)
    gtk_window_minimize(GTK_WINDOW(w->data));
}

// ---- monitors ----

namespace {

Monitor describe(GdkMonitor* monitor) {
  Monitor m;
  const char* connector = gdk_monitor_get_connector(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  m.name = connector ? connector : (model ? model : "");
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  m.x = geometry.x, m.y = geometry.y, m.width = geometry.width, m.height = geometry.height;
  GdkRectangle work = geometry;
  if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &work);
  m.work_x = work.x, m.work_y = work.y, m.work_width = work.width, m.work_height = work.height;
  m.scale_factor = gdk_monitor_get_scale_factor(monitor);
  return m;
}

}  // namespace

std::vector<Monitor> GtkApp::monitors() const {
  std::vector<Monitor> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(list, i));
    result.push_back(describe(monitor));
    g_object_unref(monitor);
  }
  return result;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display))
      return describe(primary);
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool GtkApp::cursor_position(double& x, double& y) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  ::Window root, child;
  int root_x, root_y, win_x, win_y;
  unsigned int mask;
  if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &win_x,
                     &win_y, &mask))
    return false;
  x = root_x, y = root_y;
  return true;
}

// ---- web engine ----

WebKitWebContext* GtkApp::web_context() {
  if (!web_context_) {
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    if (!options_.webext_dir.empty())
      webkit_web_context_set_web_process_extensions_directory(web_context_.get(),
                                                              options_.webext_dir.c_str());
  }
  return web_context_.get();
}

GObjectPtr<WebKitNetworkSession> GtkApp::network_session(bool ephemeral) {
  auto configure = [this](WebKitNetworkSession* session) {
    // Nothing is ever downloaded: links to files simply do nothing.
    g_signal_connect(session, "download-started",
                     as_callback(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    if (!options_.trusted_certificate_file.empty()) {
      GError* error = nullptr;
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_file(options_.trusted_certificate_file.c_str(), &error);
      if (certificate) {
        webkit_network_session_allow_tls_certificate_for_host(session, certificate,
                                                              options_.trusted_host.c_str());
        g_object_unref(certificate);
      } else {
        g_clear_error(&error);
      }
    }
  };
  if (ephemeral) {
    auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    configure(session.get());
    return session;
  }
  if (!session_) {
    session_ = GObjectPtr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(options_.data_dir.c_str(), options_.cache_dir.c_str()));
    // Without this WebKitGTK keeps cookies in memory and logins vanish on restart.
    std::string cookies = options_.data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_network_session_get_cookie_manager(session_.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    configure(session_.get());
  }
  return session_;
}

}  // namespace gtk
}  // namespace talmo::platform
