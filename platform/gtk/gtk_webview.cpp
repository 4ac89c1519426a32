#include "platform/gtk/gtk_webview.h"

#include <algorithm>
#include <set>

#include "base/fault.h"
#include "base/trace.h"
#include "platform/gtk/gtk_app.h"

namespace talmo::platform::gtk {
namespace {

constexpr const char* kImplKey = "talmo-webview";
constexpr const char* kIpcMessage = "talmo-ipc";  // sent by the engine-side helper

GtkWebView* impl_of(WebKitWebView* view) {
  return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kImplKey));
}

// One body being read. Reads run off the main loop (the engine's body stream
// is not pollable, so GLib reads it on a worker) in chunks that grow with the
// body, and never past limit + 1 bytes.
struct BodyRead {
  GObjectPtr<WebKitURISchemeRequest> request;  // owns what the stream reads from
  GObjectPtr<GInputStream> stream;
  size_t limit = 0;
  Bytes body;
  size_t chunk = 0;  // bytes asked for by the read under way
  BodyDone done;

  static constexpr size_t kFirstChunk = 64 * 1024, kLargestChunk = 4 << 20;

  void next() {
    const size_t have = body.size();
    chunk = std::min({std::max(have, kFirstChunk), kLargestChunk, limit + 1 - have});
    if (body.capacity() < have + chunk)
      body.reserve(std::min(limit + 1, std::max(have + chunk, 2 * body.capacity())));
    body.resize(have + chunk);
    g_input_stream_read_async(stream.get(), body.data() + have, chunk, G_PRIORITY_DEFAULT, nullptr,
                              on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> self(static_cast<BodyRead*>(data));
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n < 0) return self->done(BodyStatus::Failed, {});
    self->body.resize(self->body.size() - self->chunk + size_t(n));
    if (self->body.size() > self->limit) return self->done(BodyStatus::TooLarge, {});
    if (n == 0) return self->done(BodyStatus::Read, std::move(self->body));
    self.release()->next();
  }
};

void read_body(GObjectPtr<WebKitURISchemeRequest> request, size_t limit, BodyDone done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request.get());
  if (!stream) return done(BodyStatus::Read, {});
  auto* read = new BodyRead{.request = std::move(request),
                            .stream = GObjectPtr<GInputStream>::adopt(stream),
                            .limit = limit,
                            .done = std::move(done)};
  read->next();
}

SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.append(name, value);
  }
  out.read_body = [keep = GObjectPtr<WebKitURISchemeRequest>::retain(request)](
                      size_t limit, BodyDone done) { read_body(keep, limit, std::move(done)); };
  return out;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  if (response.network_failure) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new Bytes(std::move(response.body));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer b) { delete static_cast<Bytes*>(b); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.fields()) {
    if (equals_ignoring_ascii_case(name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  run_os_callback([&] {
    GtkWebView* view = impl_of(webkit_uri_scheme_request_get_web_view(request));
    const SchemeHandler* handler =
        view ? view->scheme_handler(webkit_uri_scheme_request_get_scheme(request)) : nullptr;
    if (!handler) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto keep = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    (*handler)(read_request(request), [app, keep](SchemeResponse response) {
      app->run_on_main([keep, response = std::move(response)]() mutable {
        finish(keep.get(), std::move(response));
      });
    });
  });
}

void register_scheme(GtkApp& app, const std::string& scheme) {
  static std::set<std::string> registered;
  if (!registered.insert(scheme).second) return;
  WebKitWebContext* context = app.web_context();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of our schemes are secure contexts, and https pages may fetch them.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      // Main frame and sub-frames alike; the engine does not say which one
      // navigates until the response (below), where the main frame's
      // navigations meet the shell's checks.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // window.open and target=_blank open nothing.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Nothing is ever downloaded. What the view cannot show, or what the
      // server marks as an attachment, is dropped so the page stays; the
      // engine would otherwise show attachments in place of the page.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      bool attachment = false;
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        char* disposition = nullptr;
        if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
          attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
        g_free(disposition);
      }
      bool allow =
          !attachment && webkit_response_policy_decision_is_mime_type_supported(response_decision);
      if (allow && webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        const char* uri = webkit_uri_response_get_uri(response);
        run_os_callback([&] { allow = impl_of(view)->delegate().on_navigation(uri ? uri : ""); });
      }
      allow ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

GtkWebView::GtkWebView(GtkApp& app, const WebViewOptions& options, WebViewDelegate& delegate)
    : app_(app), delegate_(delegate) {
  for (const auto& [scheme, handler] : options.schemes) {
    register_scheme(app, scheme);
    schemes_.emplace(scheme, handler);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : options.user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, !options.javascript_disabled);
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  // Camera and microphone, asked of the user per request (install_capture_requests).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, app.options().mock_capture_devices);

  session_ = app.network_session(options.incognito);
  if (options.proxy_url) {
    // Like a data store's proxy, this applies to the whole session the view uses.
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr);
    webkit_network_session_set_proxy_settings(session_.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "network-session", session_.get(), "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_ref_sink(view_);
  trace("web view created");
  g_object_unref(content);
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view_), kImplKey, this);
  if (options.background) {
    GdkRGBA color{options.background->r / 255.f, options.background->g / 255.f,
                  options.background->b / 255.f, options.background->a / 255.f};
    webkit_web_view_set_background_color(view_, &color);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create",
                   as_callback(+[](WebKitWebView*, WebKitNavigationAction*,
                                   gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // A page's own print request (window.print of any frame, however it is
  // called) opens nothing: no native dialog on a page's say-so. Printing is
  // the print command's alone.
  g_signal_connect(view_, "print",
                   as_callback(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(
      view_, "user-message-received",
      as_callback(+[](WebKitWebView* view, WebKitUserMessage* message, gpointer) -> gboolean {
        if (g_strcmp0(webkit_user_message_get_name(message), kIpcMessage) != 0) return FALSE;
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return TRUE;
        const char *text = nullptr, *frame_url = nullptr;
        g_variant_get(parameters, "(&s&s)", &text, &frame_url);
        run_os_callback([&] {
          impl_of(view)->delegate().on_script_message(std::string_view(text), frame_url);
        });
        return TRUE;
      }),
      nullptr);
  g_signal_connect(
      view_, "load-changed", as_callback(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        const char* uri = webkit_web_view_get_uri(view);
        std::string url = uri ? uri : "";
        if (tracing() && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED))
          trace(std::string(event == WEBKIT_LOAD_COMMITTED ? "committed " : "finished ") + url);
        if (event == WEBKIT_LOAD_COMMITTED)
          run_os_callback([&] { impl_of(view)->delegate().on_document_committed(url); });
        else if (event == WEBKIT_LOAD_FINISHED)
          run_os_callback([&] { impl_of(view)->delegate().on_load_finished(url); });
      }),
      nullptr);
  g_signal_connect(
      view_, "web-process-terminated",
      as_callback(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
        run_os_callback([&] { impl_of(view)->delegate().on_web_process_terminated(); });
      }),
      nullptr);
  if (options.drag_drop) install_drag_and_drop();
  install_load_failures();
  install_capture_requests();
  // The first load starts in WindowGtk::create_webview, once the view is in its window.
}

GtkWebView::~GtkWebView() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(view_, nullptr);
  g_object_set_data(G_OBJECT(view_), kImplKey, nullptr);
  g_object_unref(view_);
}

const SchemeHandler* GtkWebView::scheme_handler(const std::string& scheme) const {
  auto it = schemes_.find(scheme);
  return it == schemes_.end() ? nullptr : &it->second;
}

namespace {

std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> paths;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  for (GSList* f = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value))); f;
       f = f->next) {
    std::unique_ptr<char, GFreeDeleter> path(g_file_get_path(G_FILE(f->data)));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

// One drag over the view. The file list arrives after the drag entered, so
// the enter report waits for it; moves before that are not reported.
struct DragState {
  GtkWebView* self;
  bool inside = false, entered = false;
  double x = 0, y = 0;

  void report(DragReport::Kind kind, std::vector<std::string> paths = {}) {
    DragReport r{kind, std::move(paths), x, y};
    run_os_callback([&] { self->delegate().on_drag(r); });
  }
  void enter_if_ready(GtkDropTarget* target) {
    const GValue* value = gtk_drop_target_get_value(target);
    if (!inside || entered || !value) return;
    entered = true;
    report(DragReport::Kind::Enter, paths_of(value));
  }
};

}  // namespace

void GtkWebView::install_drag_and_drop() {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  // Capture phase: the shell takes the drag before the engine could hand it to the page.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* state = new DragState{this};
  g_object_set_data_full(G_OBJECT(target), "drag-state", state,
                         [](gpointer p) { delete static_cast<DragState*>(p); });
  g_signal_connect(target, "enter",
                   as_callback(+[](GtkDropTarget* t, double x, double y, gpointer data) {
                     auto* s = static_cast<DragState*>(data);
                     s->inside = true, s->entered = false, s->x = x, s->y = y;
                     s->enter_if_ready(t);
                     return GDK_ACTION_COPY;
                   }),
                   state);
  g_signal_connect(target, "notify::value",
                   as_callback(+[](GtkDropTarget* t, GParamSpec*, gpointer data) {
                     static_cast<DragState*>(data)->enter_if_ready(t);
                   }),
                   state);
  g_signal_connect(target, "motion",
                   as_callback(+[](GtkDropTarget*, double x, double y, gpointer data) {
                     auto* s = static_cast<DragState*>(data);
                     s->x = x, s->y = y;
                     if (s->entered) s->report(DragReport::Kind::Over);
                     return GDK_ACTION_COPY;
                   }),
                   state);
  g_signal_connect(
      target, "drop",
      as_callback(+[](GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
        auto* s = static_cast<DragState*>(data);
        s->x = x, s->y = y;
        auto paths = paths_of(value);
        if (!s->entered) s->report(DragReport::Kind::Enter, paths);
        s->report(DragReport::Kind::Drop, std::move(paths));
        s->inside = s->entered = false;
        return TRUE;
      }),
      state);
  g_signal_connect(target, "leave", as_callback(+[](GtkDropTarget*, gpointer data) {
                     auto* s = static_cast<DragState*>(data);
                     if (s->entered) s->report(DragReport::Kind::Leave);
                     s->inside = s->entered = false;
                   }),
                   state);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target));
}

void GtkWebView::install_load_failures() {
  g_signal_connect(
      view_, "load-failed",
      as_callback(+[](WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                      gpointer) -> gboolean {
        // A load replaced by another, or stopped by our own policy answer, is no failure.
        bool cancelled =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            (error && error->domain == WEBKIT_POLICY_ERROR);
        if (!cancelled)
          run_os_callback([&] { impl_of(view)->delegate().on_load_failed(uri ? uri : ""); });
        return TRUE;  // no error page: the view keeps what it shows
      }),
      nullptr);
}

void GtkWebView::install_capture_requests() {
  g_signal_connect(
      view_, "permission-request",
      as_callback(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer) -> gboolean {
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
          return FALSE;  // engine default: refused
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        CaptureRequest asked{.audio = webkit_user_media_permission_is_for_audio_device(media) != 0,
                             .video = webkit_user_media_permission_is_for_video_device(media) != 0};
        // Screen capture is not offered; it stays refused as before.
        if (webkit_user_media_permission_is_for_display_device(media) ||
            (!asked.audio && !asked.video))
          return FALSE;
        auto keep = GObjectPtr<WebKitPermissionRequest>::retain(request);
        CaptureAnswer answer = [keep](bool allow) {
          allow ? webkit_permission_request_allow(keep.get())
                : webkit_permission_request_deny(keep.get());
        };
        run_os_callback([&] { impl_of(view)->delegate().on_capture_request(asked, answer); });
        return TRUE;
      }),
      nullptr);
}

void GtkWebView::navigate(const std::string& url) {
  trace("load " + url);
  webkit_web_view_load_uri(view_, url.c_str());
}
void GtkWebView::reload() {
  webkit_web_view_reload(view_);
}

std::string GtkWebView::uri() const {
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

void GtkWebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebView::call_function(std::string_view function_body, std::string_view argument_name,
                               const std::string& argument) {
  // A GVariant string must be UTF-8; the engine would refuse the whole call.
  std::unique_ptr<char, GFreeDeleter> valid;
  const char* text = argument.c_str();
  if (!g_utf8_validate_len(text, argument.size(), nullptr)) {
    valid.reset(g_utf8_make_valid(text, gssize(argument.size())));
    text = valid.get();
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  std::string name(argument_name);
  g_variant_builder_add(&arguments, "{sv}", name.c_str(), g_variant_new_string(text));
  webkit_web_view_call_async_javascript_function(
      view_, function_body.data(), gssize(function_body.size()), g_variant_builder_end(&arguments),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::evaluate_async(const std::string& function_body,
                                std::function<void(Result<std::string>)> done) {
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, function_body.data(), gssize(function_body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "script failed";
          g_clear_error(&error);
          return (*cb)(fail(message));
        }
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_json(value, 0));
          if (text) json = text.get();
        }
        g_object_unref(value);
        (*cb)(json);
      },
      callback);
}

void GtkWebView::execute_editing_command(const std::string& command) {
  webkit_web_view_execute_editing_command(view_, command.c_str());
}

void GtkWebView::print() {
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  webkit_print_operation_run_dialog(operation, root ? GTK_WINDOW(root) : nullptr);
  g_object_unref(operation);
}

void GtkWebView::bounds(double& x, double& y, double& width, double& height) const {
  x = y = 0;
  width = gtk_widget_get_width(GTK_WIDGET(view_));
  height = gtk_widget_get_height(GTK_WIDGET(view_));
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), out;
  if (root && gtk_widget_compute_point(GTK_WIDGET(view_), GTK_WIDGET(root), &origin, &out))
    x = out.x, y = out.y;
}

}  // namespace talmo::platform::gtk
