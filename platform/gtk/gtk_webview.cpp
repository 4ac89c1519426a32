#include "platform/gtk/gtk_webview.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/fault.h"
#include "base/main_thread.h"
#include "base/trace.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/heap_return.h"

namespace talmo::platform::gtk {
namespace {

// Sent by the engine-side helper (platform/gtk/webext/web_extension.c).
constexpr std::string_view kDocumentMessage = "talmo-document";
constexpr std::string_view kIpcMessage = "talmo-ipc";
constexpr std::string_view kIpcTooLargeMessage = "talmo-ipc-too-large";
// Run by the engine-side helper in the document they name.
constexpr const char* kCallMessage = "talmo-call";
constexpr const char* kScriptMessage = "talmo-script";
// Room for a bridge request's fields at once: the engine's own and the bridge's four.
constexpr size_t kUsualRequestHeaders = 16;

// Where a web view holds its GtkWebView. A quark taken once: every scheme
// request looks it up, and a string key takes GLib's global quark lock each time.
GQuark impl_key() {
  static const GQuark key = g_quark_from_static_string("talmo-webview");
  return key;
}

GtkWebView* impl_of(WebKitWebView* view) {
  return static_cast<GtkWebView*>(g_object_get_qdata(G_OBJECT(view), impl_key()));
}

// Faults in the whole pages of [begin, begin + size) in one call, before they
// are written: page by page, the 4096 faults of a 16 MiB body take twice as
// long. A kernel without this advice (before Linux 5.14) refuses it, and the
// pages then fault in as they are written.
void fault_in(uint8_t* begin, size_t size) {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (uintptr_t(begin) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(begin) + size) & ~(page - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// One body being read, never past limit + 1 bytes. The engine's body stream
// is pollable: what it already holds is read at once, so a small request is
// read in the turn it arrives; the read waits for the loop only when the
// stream has nothing yet, or after kMaxPerTurn bytes so a large body does not
// hold the loop. A stream that cannot be polled is read with GLib's async read.
// Reads land in the body itself, in steps that grow with it: most bodies are a
// few bytes, and a large fixed buffer per request would cost more than them.
class BodyRead {
 public:
  // Takes over the caller's reference to `stream`. From here the read keeps itself alive until
  // `done` has been told.
  static void start(GObjectPtr<WebKitURISchemeRequest> request, GInputStream* stream, size_t limit,
                    BodyDone done) {
    pump(std::unique_ptr<BodyRead>(
        new BodyRead(std::move(request), stream, limit, std::move(done))));
  }

 private:
  static constexpr size_t kFirstRead = 256, kMaxRead = 1 << 20, kMaxPerTurn = 1 << 20;
  // Past this size a body gets room for its whole limit at once: the memory
  // is touched only as reads fill it, and the body is not copied again each
  // time it outgrows its room.
  static constexpr size_t kRoomForLimitPast = 1 << 20, kMaxRoomForLimit = 64u << 20;

  BodyRead(GObjectPtr<WebKitURISchemeRequest> request, GInputStream* stream, size_t limit,
           BodyDone done)
      : request_(std::move(request)),
        stream_(GObjectPtr<GInputStream>::adopt(stream)),
        pollable_(G_IS_POLLABLE_INPUT_STREAM(stream) &&
                          g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))
                      ? G_POLLABLE_INPUT_STREAM(stream)
                      : nullptr),
        limit_(limit),
        done_(std::move(done)) {}

  // Room at the end of the body for the next read: `read_size_` bytes.
  uint8_t* next_read_space() {
    const bool room_for_limit = body_.size() >= kRoomForLimitPast && limit_ < kMaxRoomForLimit;
    if (room_for_limit) body_.reserve(limit_ + 1);
    read_size_ =
        std::min(std::clamp(body_.size(), kFirstRead, kMaxRead), limit_ + 1 - body_.size());
    if (room_for_limit) fault_in(body_.data() + body_.size(), read_size_);
    body_.resize(body_.size() + read_size_);
    return body_.data() + body_.size() - read_size_;
  }

  // Keeps the `n` bytes of the last read and gives back the rest of its room.
  void keep_read(size_t n) { body_.resize(body_.size() - read_size_ + n); }

  // Takes what a read gave; false once the body is complete, failed or too
  // large, and done_ has been told.
  bool take(gssize n) {
    keep_read(n < 0 ? 0 : size_t(n));
    if (n < 0) return done_(BodyStatus::Failed, {}), false;
    if (n == 0) {
      note_request_read(body_.size());
      return done_(BodyStatus::Read, std::move(body_)), false;
    }
    if (body_.size() > limit_) return done_(BodyStatus::TooLarge, {}), false;
    return true;
  }

  static void pump(std::unique_ptr<BodyRead> self) {
    if (!self->pollable_) {
      uint8_t* space = self->next_read_space();
      g_input_stream_read_async(self->stream_.get(), space, self->read_size_, G_PRIORITY_DEFAULT,
                                nullptr, on_read, self.get());
      self.release();
      return;
    }
    for (size_t read_this_turn = 0; read_this_turn < kMaxPerTurn;) {
      GErrorSlot error;
      uint8_t* space = self->next_read_space();
      gssize n = g_pollable_input_stream_read_nonblocking(self->pollable_, space, self->read_size_,
                                                          nullptr, error.out());
      if (n < 0 && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        self->keep_read(0);
        GSource* readable = g_pollable_input_stream_create_source(self->pollable_, nullptr);
        g_source_set_callback(readable, G_SOURCE_FUNC(on_readable), self.release(), nullptr);
        g_source_attach(readable, nullptr);
        g_source_unref(readable);
        return;
      }
      if (!self->take(n)) return;
      read_this_turn += size_t(n);
    }
    g_idle_add(on_next_turn, self.release());
  }

  // A failed read gives -1, which is all take needs, so the error itself is not asked for.
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> self(static_cast<BodyRead*>(data));
    if (self->take(g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr)))
      pump(std::move(self));
  }

  static gboolean on_next_turn(gpointer data) {
    pump(std::unique_ptr<BodyRead>(static_cast<BodyRead*>(data)));
    // pump has by now either freed the read or set up a new source for it. Keeping this one would
    // call back with a pointer it no longer owns.
    return G_SOURCE_REMOVE;
  }
  static gboolean on_readable(GObject*, gpointer data) { return on_next_turn(data); }

  GObjectPtr<WebKitURISchemeRequest> request_;  // owns what the stream reads from
  GObjectPtr<GInputStream> stream_;
  GPollableInputStream* pollable_;  // stream_, when it can be polled
  size_t limit_;
  BodyDone done_;
  Bytes body_;
  size_t read_size_ = 0;  // room the last next_read_space() made
};

void read_body(GObjectPtr<WebKitURISchemeRequest> request, size_t limit, BodyDone done) {
  TALMO_ASSERT_MAIN_THREAD();
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request.get());
  if (!stream) return done(BodyStatus::Read, {});
  BodyRead::start(std::move(request), stream, limit, std::move(done));
}

// The helper writes the sending document's token as the whole query of a
// bridge request (16 hex digits); the query is taken off the URL the shell sees.
DocumentToken take_document_token(std::string& url) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return {};
  const std::string_view digits = std::string_view(url).substr(query + 1);
  uint64_t value = 0;
  const bool hex = digits.size() == 16 && std::all_of(digits.begin(), digits.end(), [](char c) {
                     return g_ascii_isxdigit(c) != 0;
                   });
  if (hex) value = g_ascii_strtoull(digits.data(), nullptr, 16);
  url.resize(query);
  return DocumentToken(value);
}

SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.url = webkit_uri_scheme_request_get_uri(request);
  out.document = take_document_token(out.url);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name, *value;
    out.headers.reserve(kUsualRequestHeaders);
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.append(name, value);
  }
  out.read_body = [keep = GObjectPtr<WebKitURISchemeRequest>::retain(request)](
                      size_t limit, BodyDone done) { read_body(keep, limit, std::move(done)); };
  return out;
}

// The error stays ours and is freed on return, after the engine has been told.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  if (response.network_failure)
    return finish_with_error(request, G_IO_ERROR_FAILED, "request dropped");
  auto* held = new ResponseBody(std::move(response.body));
  const std::string_view body = body_text(*held);
  GBytesPtr data(g_bytes_new_with_free_func(
      body.data(), body.size(), [](gpointer b) { delete static_cast<ResponseBody*>(b); }, held));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data.get()));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(data.get()))));
  webkit_uri_scheme_response_set_status(answer.get(), guint(response.status), nullptr);
  // The response takes over the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.fields()) {
    if (equals_ignoring_ascii_case(name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

// One callback serves every scheme of every view; which handler runs depends on the view that made
// the request. `data` has to be the GtkApp.
void GtkWebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  run_os_callback([&] {
    // A request can come from a view whose wrapper is already gone. It gets the same "no handler"
    // error as an unknown scheme.
    GtkWebView* view = impl_of(webkit_uri_scheme_request_get_web_view(request));
    const SchemeHandler* handler =
        view ? view->scheme_handler(webkit_uri_scheme_request_get_scheme(request)) : nullptr;
    if (!handler) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no handler");
    // The handler may answer after this function returns, so the reference travels with the answer
    // until finish has run.
    auto keep = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    (*handler)(read_request(request), [app, keep](SchemeResponse response) {
      app->run_on_main([keep, response = std::move(response)]() mutable {
        finish(keep.get(), std::move(response));
      });
    });
  });
}

namespace {

// TRUE means the decision has been made here; FALSE leaves it to the engine.
gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          WebViewDelegate& delegate) {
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
      // A response may carry no headers; it then cannot count as an attachment.
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        char* disposition = nullptr;
        // The parameters are not asked for, and the value comes back without them: "attachment;
        // filename=a.zip" gives "attachment".
        bool has = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
        GCharPtr owned(disposition);
        // `has` is tested first because disposition is not set when parsing fails. Case is
        // ignored, so "Attachment" counts too.
        attachment = has && g_ascii_strcasecmp(disposition, "attachment") == 0;
      }
      bool allow =
          !attachment && webkit_response_policy_decision_is_mime_type_supported(response_decision);
      // The delegate is asked last, and just for main-frame documents the view can show.
      // Sub-frames and dropped responses do not reach on_navigation.
      if (allow && webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        const char* uri = webkit_uri_response_get_uri(response);
        run_os_callback([&] { allow = delegate.on_navigation(uri ? uri : ""); });
      }
      allow ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Reached for decision types this switch does not know.
  return FALSE;
}

}  // namespace

GtkWebView::GtkWebView(GtkApp& app, const WebViewOptions& options, WebViewDelegate& delegate)
    : app_(app), delegate_(delegate) {
  TALMO_ASSERT_MAIN_THREAD();
  add_schemes(options.schemes);
  session_ = network_session_for(options);
  view_ = create_view(options);
  trace("web view created");
  watch_view();
  if (options.drag_drop) install_drag_and_drop();
  install_load_failures();
  install_capture_requests();
  // The first load starts in WindowGtk::create_webview, once the view is in its window.
}

void GtkWebView::add_schemes(const std::vector<std::pair<std::string, SchemeHandler>>& schemes) {
  for (const auto& [scheme, handler] : schemes) {
    // Every scheme is registered with the same callback. The handler is kept per view and looked
    // up when a request arrives, so two views can answer one scheme differently.
    app_.register_scheme(scheme, on_scheme_request);
    schemes_.emplace(scheme, handler);
  }
}

namespace {

// The scripts run before any script of the page, in the top frame alone. The two null lists mean
// no URL is included or excluded by pattern, so they run on every page.
GObjectPtr<WebKitUserContentManager> content_manager(const std::vector<std::string>& scripts) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : scripts) {
    GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  return content;
}

// Each view gets a settings object of its own, so one view's user agent or JavaScript switch does
// not reach another.
GObjectPtr<WebKitSettings> settings_for(const WebViewOptions& options, bool mock_capture_devices) {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  // Pages may start audio and video without a click.
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_javascript(s, !options.javascript_disabled);
  if (options.user_agent) webkit_settings_set_user_agent(s, options.user_agent->c_str());
  // Camera and microphone, asked of the user per request (install_capture_requests).
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_mock_capture_devices(s, mock_capture_devices);
  return settings;
}

}  // namespace

GObjectPtr<WebKitNetworkSession> GtkWebView::network_session_for(const WebViewOptions& options) {
  auto session = app_.network_session(options.incognito);
  // Without a proxy_url the session keeps the proxy settings it has; they are not reset.
  if (options.proxy_url) {
    // Like a data store's proxy, this applies to the whole session the view uses.
    GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> proxy(
        webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr));
    webkit_network_session_set_proxy_settings(session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              proxy.get());
  }
  return session;
}

GObjectPtr<WebKitWebView> GtkWebView::create_view(const WebViewOptions& options) {
  auto content = content_manager(options.user_scripts);
  auto settings = settings_for(options, app_.options().mock_capture_devices);
  // Media plays without a user gesture, sound included: the engine's default
  // lets only silent media start on its own.
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto view = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "network-session",
                   session_.get(), "user-content-manager", content.get(), "settings",
                   settings.get(), "website-policies", policies.get(), nullptr)));
  g_object_set_qdata(G_OBJECT(view.get()), impl_key(), this);
  if (options.background) {
    GdkRGBA color{options.background->r / 255.f, options.background->g / 255.f,
                  options.background->b / 255.f, options.background->a / 255.f};
    webkit_web_view_set_background_color(view.get(), &color);
  }
  return view;
}

void GtkWebView::watch_view() {
  WebKitWebView* view = view_.get();
  watch(view, "decide-policy",
        [this](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
          return on_decide_policy(decision, type, delegate_);
        });
  watch(view, "create",
        [](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* { return nullptr; });
  // A page's own print request (window.print of any frame, however it is
  // called) opens nothing: no native dialog on a page's say-so. Printing is
  // the print command's alone.
  watch(view, "print", [](WebKitWebView*, WebKitPrintOperation*) -> gboolean { return TRUE; });
  watch(view, "user-message-received",
        [this](WebKitWebView*, WebKitUserMessage* message) -> gboolean {
          return on_helper_message(message);
        });
  watch(view, "load-changed", [this](WebKitWebView*, WebKitLoadEvent event) {
    std::string url = uri();
    if (tracing() && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED))
      trace(std::string(event == WEBKIT_LOAD_COMMITTED ? "committed " : "finished ") + url);
    if (event == WEBKIT_LOAD_COMMITTED)
      run_os_callback([&] { delegate_.on_document_committed(url); });
    else if (event == WEBKIT_LOAD_FINISHED)
      run_os_callback([&] { delegate_.on_load_finished(url); });
  });
  watch(view, "web-process-terminated", [this](WebKitWebView*, WebKitWebProcessTerminationReason) {
    run_os_callback([&] { delegate_.on_web_process_terminated(); });
  });
}

bool GtkWebView::on_helper_message(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  const std::string_view kind = name ? name : "";
  if (kind != kDocumentMessage && kind != kIpcMessage && kind != kIpcTooLargeMessage) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const bool posted = kind == kIpcMessage;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(posted ? "(tss)" : "(t)")))
    return true;
  guint64 token = 0;
  g_variant_get_child(parameters, 0, "t", &token);
  const DocumentToken document(token);
  if (kind == kDocumentMessage) {
    run_os_callback([&] { delegate_.on_document_started(document); });
  } else if (kind == kIpcTooLargeMessage) {
    run_os_callback([&] { delegate_.on_oversized_script_message(document); });
  } else {
    const char *text = nullptr, *frame_url = nullptr;
    g_variant_get(parameters, "(t&s&s)", nullptr, &text, &frame_url);
    const std::string_view sent(text);
    note_request_read(sent.size());
    run_os_callback([&] { delegate_.on_script_message(document, sent, frame_url); });
  }
  return true;
}

GtkWebView::~GtkWebView() {
  TALMO_ASSERT_MAIN_THREAD();
  *alive_ = false;
  // The view may outlive us inside its window; nothing of ours may run from it.
  watches_.clear();
  g_object_set_qdata(G_OBJECT(view_.get()), impl_key(), nullptr);
}

// The pointer leads into schemes_, which only the constructor fills, so it holds for the life of
// the wrapper.
const SchemeHandler* GtkWebView::scheme_handler(const std::string& scheme) const {
  auto it = schemes_.find(scheme);
  return it == schemes_.end() ? nullptr : &it->second;
}

namespace {

// A missing value or one of another type gives an empty list.
std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> paths;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  for (GSList* f = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value))); f;
       f = f->next) {
    // A file without a local path, such as one on some remote locations, has none to give and is
    // skipped. The list can therefore be shorter than the drag, or empty.
    GCharPtr path(g_file_get_path(G_FILE(f->data)));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

// One drag over the view. The file list arrives after the drag entered, so
// the enter report waits for it; moves before that are not reported.
struct DragState {
  WebViewDelegate* delegate;
  // `inside` is set while the drag is over the view, `entered` once Enter has been reported.
  // `entered` is not set without `inside`, and it decides whether Over and Leave are reported.
  bool inside = false, entered = false;
  double x = 0, y = 0;

  // Sends the last stored position, so handlers update x and y before calling it.
  void report(DragReport::Kind kind, std::vector<std::string> paths = {}) {
    DragReport r{kind, std::move(paths), x, y};
    run_os_callback([&] { delegate->on_drag(r); });
  }
  // Called both when the drag enters and when its value changes, as the files may be there first
  // or come later. Whichever call finds both conditions met sends Enter, and `entered` stops a
  // second one.
  void enter_if_ready(GtkDropTarget* target) {
    const GValue* value = gtk_drop_target_get_value(target);
    if (!inside || entered || !value) return;
    entered = true;
    report(DragReport::Kind::Enter, paths_of(value));
  }
};

// The engine's own drop target (built with the view) hands every drag that
// crosses the view to the page as dragenter and dragover, however its phase is
// set and whatever other controllers do with the drag, so it leaves the view.
// The view keeps it alive: the engine may still refer to it until it goes.
void remove_engine_drop_targets(GtkWidget* view) {
  GPtrArray* removed = g_ptr_array_new_with_free_func(g_object_unref);
  GListModel* controllers = gtk_widget_observe_controllers(view);
  for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
    auto* c = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET_ASYNC(c) || GTK_IS_DROP_TARGET(c) || GTK_IS_DROP_CONTROLLER_MOTION(c))
      g_ptr_array_add(removed, c);
    else
      g_object_unref(c);
  }
  g_object_unref(controllers);
  for (guint i = 0; i < removed->len; ++i)
    gtk_widget_remove_controller(view, GTK_EVENT_CONTROLLER(g_ptr_array_index(removed, i)));
  g_object_set_data_full(G_OBJECT(view), "talmo-engine-drop-targets", removed,
                         reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
}

}  // namespace

void GtkWebView::install_drag_and_drop() {
  remove_engine_drop_targets(widget());
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  // The only drop target left on the view: the shell takes every drag.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto state = std::make_shared<DragState>(DragState{&delegate_});
  watch(target, "enter", [state](GtkDropTarget* t, double x, double y) {
    state->inside = true, state->entered = false, state->x = x, state->y = y;
    state->enter_if_ready(t);
    return GDK_ACTION_COPY;
  });
  watch(target, "notify::value",
        [state](GtkDropTarget* t, GParamSpec*) { state->enter_if_ready(t); });
  watch(target, "motion", [state](GtkDropTarget*, double x, double y) {
    state->x = x, state->y = y;
    if (state->entered) state->report(DragReport::Kind::Over);
    return GDK_ACTION_COPY;
  });
  watch(target, "drop", [state](GtkDropTarget*, const GValue* value, double x, double y) {
    state->x = x, state->y = y;
    auto paths = paths_of(value);
    if (!state->entered) state->report(DragReport::Kind::Enter, paths);
    state->report(DragReport::Kind::Drop, std::move(paths));
    state->inside = state->entered = false;
    return gboolean(TRUE);
  });
  watch(target, "leave", [state](GtkDropTarget*) {
    if (state->entered) state->report(DragReport::Kind::Leave);
    state->inside = state->entered = false;
  });
  gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(target));
}

void GtkWebView::install_load_failures() {
  watch(view_.get(), "load-failed",
        [this](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error) -> gboolean {
          // A load replaced by another, or stopped by our own policy answer, is no failure.
          bool cancelled =
              g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
              (error && error->domain == WEBKIT_POLICY_ERROR);
          if (!cancelled) run_os_callback([&] { delegate_.on_load_failed(uri ? uri : ""); });
          return TRUE;  // no error page: the view keeps what it shows
        });
}

// Returning FALSE leaves a request to the engine; returning TRUE promises that `answer` will
// settle it.
void GtkWebView::install_capture_requests() {
  watch(view_.get(), "permission-request",
        [this](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
          if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
            return FALSE;  // engine default: refused
          auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
          // The comparisons turn gboolean, an int, into bool, which braces would not do without a
          // narrowing error.
          CaptureRequest asked{
              .audio = webkit_user_media_permission_is_for_audio_device(media) != 0,
              .video = webkit_user_media_permission_is_for_video_device(media) != 0};
          // Screen capture is not offered; it stays refused as before.
          if (webkit_user_media_permission_is_for_display_device(media) ||
              (!asked.audio && !asked.video))
            return FALSE;
          auto keep = GObjectPtr<WebKitPermissionRequest>::retain(request);
          // The answer holds the request, so it can be given long after this handler has returned,
          // for instance when the user closes a dialog. One answer covers the whole request:
          // allowing it grants both microphone and camera if both were asked for.
          CaptureAnswer answer = [keep](bool allow) {
            allow ? webkit_permission_request_allow(keep.get())
                  : webkit_permission_request_deny(keep.get());
          };
          run_os_callback([&] { delegate_.on_capture_request(asked, answer); });
          return TRUE;
        });
}

void GtkWebView::navigate(const std::string& url) {
  TALMO_ASSERT_MAIN_THREAD();
  if (tracing()) trace("load " + url);
  webkit_web_view_load_uri(view_.get(), url.c_str());
  // A view's first load also launches its web process, within the call.
  if (tracing()) trace("started " + url);
}
void GtkWebView::reload() {
  TALMO_ASSERT_MAIN_THREAD();
  webkit_web_view_reload(view_.get());
}

std::string GtkWebView::uri() const {
  TALMO_ASSERT_MAIN_THREAD();
  const char* u = webkit_web_view_get_uri(view_.get());
  return u ? u : "";
}

namespace {

// A GVariant string must be UTF-8; the engine would refuse the whole message.
GVariant* utf8_string(const std::string& text) {
  if (g_utf8_validate_len(text.c_str(), text.size(), nullptr))
    return g_variant_new_string(text.c_str());
  return g_variant_new_take_string(g_utf8_make_valid(text.c_str(), gssize(text.size())));
}

}  // namespace

void GtkWebView::evaluate_in(DocumentToken document, const std::string& script) {
  TALMO_ASSERT_MAIN_THREAD();
  // Run by the engine-side helper, which alone knows which document is
  // current when the script arrives.
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new(
          kScriptMessage, g_variant_new("(t@s)", guint64(document.value()), utf8_string(script))),
      nullptr, nullptr, nullptr);
}

void GtkWebView::call_function(DocumentToken document, std::string_view function_body,
                               std::string_view argument_name, const std::string& argument) {
  TALMO_ASSERT_MAIN_THREAD();
  // Run by the engine-side helper: the engine's own call of a function with
  // arguments serialises them and builds the call afresh every time.
  const std::string body(function_body), name(argument_name);
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new(kCallMessage,
                              g_variant_new("(tss@s)", guint64(document.value()), body.c_str(),
                                            name.c_str(), utf8_string(argument))),
      nullptr, nullptr, nullptr);
}

void GtkWebView::evaluate_async(const std::string& function_body,
                                std::function<void(Result<std::string>)> done) {
  TALMO_ASSERT_MAIN_THREAD();
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_.get(), function_body.data(), gssize(function_body.size()), nullptr, nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GErrorSlot error;
        auto value =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out()));
        if (!value) return (*cb)(fail(error ? error.get()->message : "script failed"));
        std::string json = "null";
        if (!jsc_value_is_undefined(value.get())) {
          GCharPtr text(jsc_value_to_json(value.get(), 0));
          if (text) json = text.get();
        }
        (*cb)(json);
      },
      callback);
}

void GtkWebView::execute_editing_command(EditingCommand command) {
  TALMO_ASSERT_MAIN_THREAD();
  // In the order of the enumeration.
  static constexpr const char* kCommands[] = {
      WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_REDO,  WEBKIT_EDITING_COMMAND_CUT,
      WEBKIT_EDITING_COMMAND_COPY, WEBKIT_EDITING_COMMAND_PASTE, WEBKIT_EDITING_COMMAND_SELECT_ALL};
  static_assert(std::size(kCommands) == static_cast<size_t>(EditingCommand::SelectAll) + 1);
  webkit_web_view_execute_editing_command(view_.get(), kCommands[static_cast<size_t>(command)]);
}

void GtkWebView::print() {
  TALMO_ASSERT_MAIN_THREAD();
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_.get()));
  GtkRoot* root = gtk_widget_get_root(widget());
  webkit_print_operation_run_dialog(operation.get(), root ? GTK_WINDOW(root) : nullptr);
}

Bounds GtkWebView::bounds() const {
  TALMO_ASSERT_MAIN_THREAD();
  Bounds bounds{.width = double(gtk_widget_get_width(widget())),
                .height = double(gtk_widget_get_height(widget()))};
  GtkRoot* root = gtk_widget_get_root(widget());
  graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), out;
  if (root && gtk_widget_compute_point(widget(), GTK_WIDGET(root), &origin, &out))
    bounds.x = out.x, bounds.y = out.y;
  return bounds;
}

}  // namespace talmo::platform::gtk
