#include "platform/gtk/gtk_app.h"

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "base/fault.h"
#include "base/locale_languages.h"
#include "base/main_thread.h"
#include "base/trace.h"
#include "platform/gtk/gtk_window.h"

namespace talmo::platform {

std::unique_ptr<App> App::create(AppOptions options) {
  return std::make_unique<gtk::GtkApp>(std::move(options));
}

namespace gtk {
namespace {

// Bounds one turn of queued work so a flood cannot starve drawing and input.
constexpr int kMaxWorkPerTurn = 256;

}  // namespace

GtkApp::GtkApp(AppOptions options) : options_(std::move(options)), menus_(*this) {
  TALMO_ASSERT_MAIN_THREAD();
  // X11's WM_CLASS comes from the program name; as the application id it
  // names the installed desktop entry, as Wayland's app id already does, so
  // docks and task bars put the window under the application's own icon.
  if (!g_get_prgname()) g_set_prgname(options_.id.c_str());
  // Exists before the loop runs so the menu and its actions can be installed
  // first. Every launch hands its arguments over as a command line: they are
  // passed as they are, where opening them as files would turn paths into
  // file:// links. Without a reachable bus there is no instance to hand to.
  session_bus_ = connect_session_bus();
  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (session_bus_.unreachable) flags |= G_APPLICATION_NON_UNIQUE;
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(options_.id.c_str(), static_cast<GApplicationFlags>(flags)));
}

GtkApp::~GtkApp() = default;

int GtkApp::run(AppDelegate& delegate, int argc, char** argv) {
  TALMO_ASSERT_MAIN_THREAD();
  delegate_ = &delegate;
  // GTK 4.8 passes on only DESKTOP_STARTUP_ID (X11's name for the launch's
  // token); Wayland launchers set XDG_ACTIVATION_TOKEN.
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token && *token && !g_getenv("DESKTOP_STARTUP_ID"))
    g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  // The application object lives as long as this, so its handlers need no disconnecting.
  connect_for_life(app_.get(), "startup", [this](GtkApplication*) { on_startup(); });
  connect_for_life(app_.get(), "command-line",
                   [this](GtkApplication*, GApplicationCommandLine* command_line) {
                     return on_command_line(command_line);
                   });
  connect_for_life(app_.get(), "activate", [this](GtkApplication*) { on_activate(); });
  connect_for_life(app_.get(), "shutdown", [this](GtkApplication*) { on_shutdown(); });
  int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  if (loop_faulted_) return 101;
  // A second launch hands its URLs to the running instance and ends here.
  if (!launched_) return status;
  return exit_code_;
}

void GtkApp::on_startup() {
  trace("application registered");
  // The shell decides when the loop ends, not the window count.
  g_application_hold(G_APPLICATION(app_.get()));
  sigterm_watch_ = SourceTag(g_unix_signal_add(SIGTERM, on_terminate_signal, this));
  sigint_watch_ = SourceTag(g_unix_signal_add(SIGINT, on_terminate_signal, this));
  watch_network();
  // The lookup also starts the engine's network process, ahead of the first
  // load that needs it.
  if (!options_.prefetch_host.empty())
    webkit_network_session_prefetch_dns(network_session(false).get(),
                                        options_.prefetch_host.c_str());
}

void GtkApp::watch_network() {
  network_watch_ = connect_signal(g_network_monitor_get_default(), "network-changed",
                                  [this](GNetworkMonitor*, gboolean available) {
                                    post([this, available] {
                                      if (delegate_) delegate_->on_network_changed(available);
                                    });
                                  });
}

gboolean GtkApp::on_terminate_signal(gpointer data) {
  static_cast<GtkApp*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkApp::launch_once() {
  trace("launching");
  launched_ = true;
  run_os_callback([&] { delegate_->on_launched(); });
}

int GtkApp::on_command_line(GApplicationCommandLine* command_line) {
  // Only URLs count; a launch passes nothing else (the shell dropped the
  // rest), and whatever else a caller on the bus sends is dropped as it would be.
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) urls.emplace_back(argv.get()[i]);
  if (!launched_) {
    // URLs handed to the first launch arrive before launching has finished.
    if (!urls.empty()) run_os_callback([&] { delegate_->on_urls_opened(urls); });
    launch_once();
    return 0;
  }
  // A deep link brings no window forward; a plain launch brings Talmo back.
  if (!urls.empty()) {
    run_os_callback([&] { delegate_->on_urls_opened(urls); });
    return 0;
  }
  GVariantPtr platform_data(g_application_command_line_get_platform_data(command_line));
  const char* token = nullptr;
  if (platform_data && !g_variant_lookup(platform_data.get(), "activation-token", "&s", &token))
    g_variant_lookup(platform_data.get(), "desktop-startup-id", "&s", &token);
  reopen(token ? token : "");
  return 0;
}

void GtkApp::on_activate() {
  // Only a caller on the bus activates without a command line; it counts as a plain launch.
  if (!launched_) return launch_once();
  reopen("");
}

void GtkApp::reopen(const std::string& activation_token) {
  bool visible = false;
  for (GList* w = gtk_application_get_windows(app_.get()); w; w = w->next)
    visible = visible || gtk_widget_get_visible(GTK_WIDGET(w->data));
  run_os_callback([&] { delegate_->on_reopen(visible); });
  bring_forward(activation_token);
}

void GtkApp::bring_forward(const std::string& activation_token) {
  // Hide minimised every window, so coming back restores them all; the most
  // recently used one (listed first) is presented, with the launch's token so
  // the desktop's focus rules let it through. Windows hidden on purpose stay hidden.
  ::GtkWindow* front = nullptr;
  for (GList* w = gtk_application_get_windows(app_.get()); w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    gtk_window_unminimize(window);
    if (!front) front = window;
  }
  if (!front) return;
  if (!activation_token.empty()) gtk_window_set_startup_id(front, activation_token.c_str());
  gtk_window_present(front);
}

void GtkApp::on_shutdown() {
  if (loop_faulted_ || !launched_ || terminated_) return;
  terminated_ = true;
  run_os_callback([&] { delegate_->on_will_terminate(); });
}

void GtkApp::exit(int code) {
  TALMO_ASSERT_MAIN_THREAD();
  exit_code_ = code;
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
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
      g_application_quit(G_APPLICATION(self->app_.get()));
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
    TALMO_ASSERT_MAIN_THREAD();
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
  TALMO_ASSERT_MAIN_THREAD();
  return std::make_unique<TimeoutTimer>(*this, delay, std::move(work));
}

Result<std::unique_ptr<Window>> GtkApp::create_window(const WindowOptions& options,
                                                      WindowDelegate& delegate) {
  TALMO_ASSERT_MAIN_THREAD();
  return std::unique_ptr<Window>(std::make_unique<WindowGtk>(*this, options, delegate));
}

// ---- menus ----

void GtkApp::set_menu(const std::vector<MenuEntry>& menubar, MenuDelegate& delegate) {
  TALMO_ASSERT_MAIN_THREAD();
  menus_.set_menubar(menubar, delegate);
}

void GtkApp::show_about(const AboutInfo& info) {
  TALMO_ASSERT_MAIN_THREAD();
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  // Fields not given keep the panel's defaults.
  if (!info.name.empty()) gtk_about_dialog_set_program_name(about, info.name.c_str());
  if (!info.version.empty()) gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(about, info.copyright.c_str());
  if (!info.comments.empty()) gtk_about_dialog_set_comments(about, info.comments.c_str());
  if (!info.website.empty()) gtk_about_dialog_set_website(about, info.website.c_str());
  if (!info.license.empty()) gtk_about_dialog_set_license(about, info.license.c_str());
  std::vector<const char*> authors;
  for (const auto& a : info.authors) authors.push_back(a.c_str());
  authors.push_back(nullptr);
  if (authors.size() > 1) gtk_about_dialog_set_authors(about, authors.data());
  if (::GtkWindow* active = gtk_application_get_active_window(app_.get()))
    gtk_window_set_transient_for(GTK_WINDOW(dialog), active);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkApp::hide_windows() {
  TALMO_ASSERT_MAIN_THREAD();
  // X11 desktops have no application-wide hide: minimise every window instead.
  for (GList* w = gtk_application_get_windows(app_.get()); w; w = w->next)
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
  TALMO_ASSERT_MAIN_THREAD();
  std::vector<Monitor> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto monitor =
        GObjectPtr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(list, i)));
    result.push_back(describe(monitor.get()));
  }
  return result;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  TALMO_ASSERT_MAIN_THREAD();
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display))
      return describe(primary);
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Point> GtkApp::cursor_position() const {
  TALMO_ASSERT_MAIN_THREAD();
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  ::Window root, child;
  int root_x, root_y, win_x, win_y;
  unsigned int mask;
  if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &win_x,
                     &win_y, &mask))
    return std::nullopt;
  return Point{double(root_x), double(root_y)};
}

// ---- web engine ----

namespace {

// Text fields are checked in the user's languages, with the engine's
// suggestions in the context menu. A language without an installed
// dictionary is skipped by the engine, quietly, so such a locale checks nothing.
void check_spelling_in_user_languages(WebKitWebContext* context) {
  auto variable = [](const char* name) -> std::string_view {
    const char* value = g_getenv(name);
    return value ? value : "";
  };
  const std::vector<std::string> languages = user_languages({.language = variable("LANGUAGE"),
                                                             .lc_all = variable("LC_ALL"),
                                                             .lc_messages = variable("LC_MESSAGES"),
                                                             .lang = variable("LANG")});
  if (languages.empty()) return;
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace

WebKitWebContext* GtkApp::web_context() {
  if (!web_context_) {
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    if (!options_.webext_dir.empty())
      webkit_web_context_set_web_process_extensions_directory(web_context_.get(),
                                                              options_.webext_dir.c_str());
    check_spelling_in_user_languages(web_context_.get());
    // Read by the helper as (longest text, bridge scheme).
    const guint64 limit =
        options_.max_page_message_bytes ? options_.max_page_message_bytes : G_MAXUINT64;
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        web_context_.get(), g_variant_new("(ts)", limit, options_.bridge_scheme.c_str()));
  }
  return web_context_.get();
}

void GtkApp::register_scheme(const std::string& scheme, WebKitURISchemeRequestCallback handler) {
  if (!registered_schemes_.insert(scheme).second) return;
  WebKitWebContext* context = web_context();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handler, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of our schemes are secure contexts, and https pages may fetch them.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

GObjectPtr<WebKitNetworkSession> GtkApp::network_session(bool ephemeral) {
  auto configure = [this](WebKitNetworkSession* session) {
    // Nothing is ever downloaded: links to files simply do nothing.
    connect_for_life(
        session, "download-started",
        [](WebKitNetworkSession*, WebKitDownload* download) { webkit_download_cancel(download); });
    if (!options_.trusted_certificate_file.empty()) {
      GErrorSlot error;
      auto certificate = GObjectPtr<GTlsCertificate>::adopt(
          g_tls_certificate_new_from_file(options_.trusted_certificate_file.c_str(), error.out()));
      if (certificate)
        webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(),
                                                              options_.trusted_host.c_str());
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
