/*
 * Creates windows from their entries, turns native reports into host events, listener calls and
 * page events, and takes windows down again. A WindowRecord is the delegate of one native window
 * and its web view; it handles most reports itself but hands close requests and destruction to
 * WindowManager, which owns the records. Creation and teardown keep two tables in step: records_
 * for the main thread, and open_, which other threads read. A record stays in place from creation
 * until destroyed() frees it, so raw pointers to it hold that long.
 */
#include "host/window_manager.h"

#include <algorithm>

#include "base/main_thread.h"
#include "base/url.h"
#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/page_bridge.h"
#include "bridge/page_scripts.h"
#include "config/app_scheme.h"
#include "host/asset_handler.h"
#include "host/asset_table.h"
#include "host/capture_prompt.h"
#include "host/webview_origin.h"
#include "host/window_placement.h"

namespace talmo {
namespace {

// Counted over a sliding minute. Crashes at 0, 10 and 20 s are each followed by a reload and one
// at 30 s is not; at 65 s the first has expired, two remain, and a reload is allowed again.
constexpr int kMaxCrashReloads = 3;
constexpr auto kCrashWindow = std::chrono::minutes(1);

using Kind = platform::WindowEvent::Kind;

bool is_label_char(char32_t c) {
  return c == '-' || c == '/' || c == ':' || c == '_';
}

// The entry's `x` and `y` are copied as configured; open_window() may still replace them with a
// computed corner. `parent` is null for a window without an owner.
platform::WindowOptions window_options(const WindowEntry& entry, platform::Window* parent) {
  platform::WindowOptions o;
  o.title = entry.title;
  o.width = entry.width, o.height = entry.height;
  o.x = entry.x, o.y = entry.y;
  o.center = entry.center;
  o.min_width = entry.min_width, o.min_height = entry.min_height;
  o.max_width = entry.max_width, o.max_height = entry.max_height;
  o.resizable = entry.resizable, o.maximizable = entry.maximizable;
  o.minimizable = entry.minimizable, o.closable = entry.closable;
  o.decorations = entry.decorations, o.fullscreen = entry.fullscreen;
  o.maximized = entry.maximized, o.visible = entry.visible;
  o.focus = entry.focus, o.focusable = entry.focusable;
  o.always_on_top = entry.always_on_top, o.always_on_bottom = entry.always_on_bottom;
  o.skip_taskbar = entry.skip_taskbar;
  o.visible_on_all_workspaces = entry.visible_on_all_workspaces;
  o.theme = entry.theme;
  o.background = entry.background_color;
  o.parent = parent;
  return o;
}

nlohmann::ordered_json size_json(uint32_t width, uint32_t height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace

// An empty label is refused too. The cast to unsigned char is needed because std::isalnum is
// undefined for the negative values a plain char can hold.
Result<void> check_window_label(std::string_view label) {
  bool ok = !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || is_label_char(c);
  });
  if (!ok)
    return fail("Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  return {};
}

// Absolute URLs are tried first, so what reaches the later steps is a path. "index.html" becomes
// the bare app origin, while "settings.html" is resolved against the origin plus "/" and ends up
// directly under it.
Result<std::string> first_url(std::string_view setting) {
  if (auto absolute = Url::parse(setting); absolute) {
    if (absolute->scheme() == "data")
      return fail("data URLs are not allowed as a window's first URL");
    return absolute->href();
  }
  if (setting == "index.html") return std::string(kAppOrigin);
  std::string base = std::string(kAppOrigin) + "/";
  auto joined = Url::parse(setting, base);
  if (!joined) return fail("invalid window URL `" + std::string(setting) + "`");
  return joined->href();
}

// ---- WindowRecord ----

WindowRecord::WindowRecord(WindowManager& windows, std::string label)
    : windows_(windows),
      host_(windows.host_),
      services_(windows.services_),
      label_(std::move(label)) {}

// The load holds a reference to the web view, and the web view was created from the window, so
// they go in that order. Doing it in the body keeps the other members alive meanwhile.
WindowRecord::~WindowRecord() {
  service_load_.reset();  // its pending retry goes with the window
  webview_.reset();
  window_.reset();
}

// Ids count up from 0 and the map is ordered by them, so listeners run in the order they were
// added. The first is the one create() adds.
uint32_t WindowRecord::add_listener(WindowListener listener) {
  std::lock_guard lock(listeners_mutex_);
  uint32_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

// Each listener runs even after an earlier one has set `prevent`, and they share the one flag. The
// mutex is held throughout and is not recursive, so a listener must not add another to the same
// window.
bool WindowRecord::call_listeners(const platform::WindowEvent& event) {
  bool prevent = false;
  std::lock_guard lock(listeners_mutex_);
  for (auto& [id, listener] : listeners_) listener(event, prevent);
  return prevent;
}

// Close requests and destruction have flows of their own, with a different order of host and
// listeners. destroyed() frees this record, so nothing here may touch a member after that call;
// the direct return ensures it.
void WindowRecord::on_window_event(const platform::WindowEvent& event) {
  if (event.kind == Kind::CloseRequested) return windows_.close_requested(*this);
  if (event.kind == Kind::Destroyed) return windows_.destroyed(*this);
  LoopEvent delivered = loop::WindowEvent{.label = label_, .event = event};
  host_.deliver(delivered);
  call_listeners(event);
}

// The shell's own window listener: window events become page events.
void WindowRecord::emit_window_event(const platform::WindowEvent& event) {
  auto& bus = services_.events;
  nlohmann::ordered_json payload = nullptr;
  // Focus, blur, close-requested and destroyed carry a null payload; the remaining events fill it
  // in.
  std::string_view name;
  switch (event.kind) {
    case Kind::Resized:
      name = "shell://resize";
      payload = size_json(event.width, event.height);
      break;
    case Kind::Moved:
      name = "shell://move";
      payload = {{"x", event.x}, {"y", event.y}};
      break;
    case Kind::Focused:
      name = event.focused ? "shell://focus" : "shell://blur";
      break;
    case Kind::CloseRequested:
      name = "shell://close-requested";
      break;
    case Kind::Destroyed:
      name = "shell://destroyed";
      break;
    // The new size travels with the factor, as in {"scaleFactor": 2, "size": {"width": 1600,
    // "height": 1200}}, so a page need not wait for a resize event to learn it.
    case Kind::ScaleChanged:
      name = "shell://scale-change";
      payload = {{"scaleFactor", event.scale_factor},
                 {"size", size_json(event.width, event.height)}};
      break;
    case Kind::ThemeChanged:
      name = "shell://theme-changed";
      payload = theme_name(event.theme);
      break;
  }
  (void)bus.emit_to_window(label_, name, payload);  // the window layer ignores emit errors
}

// The label comes from the record that received the message, not from the message text, so a page
// has no say in which web view it speaks for.
void WindowRecord::on_script_message(DocumentToken document, std::string_view message,
                                     std::string frame_url) {
  host_.handle_page_message(label_, document, message, std::move(frame_url));
}

void WindowRecord::on_oversized_script_message(DocumentToken) {
  services_.bridge.handle_oversized_message(label_);
}

bool WindowRecord::on_navigation(const std::string& url) {
  if (!Url::parse(url)) return true;  // unparsable URLs are allowed
  return host_.allow_navigation(url);
}

// Replaces an earlier load, whose retries end with it. Without a web view there is nothing to
// drive, and the call does nothing.
void WindowRecord::load_service(const std::string& url, RetryTiming timing) {
  TALMO_ASSERT_MAIN_THREAD();
  if (!webview_) return;
  service_load_ = std::make_unique<ServiceLoad>(services_.platform, *webview_, url, timing);
  // Started after it is stored, so that a failure or commit reported during start() already
  // reaches it through service_load_.
  service_load_->start();
}

// Ignored unless a load is under way; on_document_committed() drops the load once it is done.
void WindowRecord::on_network_changed(bool available) {
  if (service_load_) service_load_->on_network_changed(available);
}

void WindowRecord::on_load_failed(const std::string& url) {
  if (service_load_) service_load_->on_load_failed(url);
}

void WindowRecord::on_capture_request(const platform::CaptureRequest& request,
                                      platform::CaptureAnswer answer) {
  // One question at a time: a page cannot stack dialogs.
  if (capture_question_open_) return answer(false);
  // Set before asking and cleared before answering, so a request made from within the answer can
  // open a question of its own.
  capture_question_open_ = true;
  window_->ask(capture_prompt(document_origin_, request),
               [this, asking = document(), answer](bool allowed) {
                 capture_question_open_ = false;
                 // A grant is for the document that was named, not one that replaced it.
                 answer(allowed && document() == asking);
               });
}

DocumentToken WindowRecord::document() const {
  return windows_.open_.document(label_);
}

// Once the new token is recorded, a capture question asked for the previous document can no longer
// end in a grant, because document() differs from the token it kept.
void WindowRecord::on_document_started(DocumentToken document) {
  windows_.open_.set_document(label_, document);
  // Bodies queued for earlier documents can no longer be fetched by anyone.
  if (auto queue = services_.state.try_get<ChannelDataQueue>()) queue->drop_webview(label_);
}

void WindowRecord::on_document_committed(const std::string& url) {
  auto parsed = Url::parse(url);
  // Kept for the capture question, which names this origin. A URL that does not parse counts as
  // "null".
  document_origin_ = parsed ? webview_origin_of(*parsed) : "null";
  if (service_load_) {
    // The load is told first and dropped after its call has returned, so it is never destroyed
    // inside its own method.
    service_load_->on_document_committed(url);
    if (service_load_->done()) service_load_.reset();
  }
}

void WindowRecord::on_load_finished(const std::string& url) {
  LoopEvent event = loop::WebviewEvent{.label = label_, .event = "page-load-finished", .url = url};
  host_.deliver(event);
}

void WindowRecord::on_drag(const platform::DragReport& report) {
  using DragKind = platform::DragReport::Kind;
  nlohmann::ordered_json payload = nullptr;
  nlohmann::ordered_json position = {{"x", report.x}, {"y", report.y}};
  std::string_view name;
  // One bad path discards the whole report: with three files dropped and one name not valid UTF-8,
  // pages get no event instead of a list of two. The check works because utf8_lossy changes such a
  // name.
  auto with_paths = [&]() -> bool {
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const auto& p : report.paths) {
      if (utf8_lossy(p) != p) return false;  // "path contains invalid UTF-8 characters"
      paths.push_back(p);
    }
    payload = {{"paths", paths}, {"position", position}};
    return true;
  };
  switch (report.kind) {
    case DragKind::Enter:
      name = "shell://drag-enter";
      if (!with_paths()) return;
      break;
    // Moves carry the position alone; the paths were sent on entering and come again with the
    // drop.
    case DragKind::Over:
      name = "shell://drag-over";
      payload = {{"position", position}};
      break;
    case DragKind::Drop:
      name = "shell://drag-drop";
      if (!with_paths()) return;
      break;
    case DragKind::Leave:
      name = "shell://drag-leave";
      break;
  }
  (void)services_.events.emit_to({EventTarget::Kind::AnyLabel, label_}, name, payload);
}

void WindowRecord::on_web_process_terminated() {
  // Reload what the view showed, but give up on a page that keeps crashing.
  auto now = std::chrono::steady_clock::now();
  // Times are appended in order, so the oldest is at the front and the loop can stop at the first
  // one still inside the window.
  while (!crash_reloads_.empty() && now - crash_reloads_.front() > kCrashWindow)
    crash_reloads_.pop_front();
  if (crash_reloads_.size() >= kMaxCrashReloads || !webview_) return;
  crash_reloads_.push_back(now);
  webview_->reload();
}

// ---- WindowManager ----

Result<void> WindowManager::create(const WindowEntry& entry) {
  // The checks that need no native object come first, so a bad label, a duplicate, an unknown
  // parent or a bad URL fails before a window appears.
  TALMO_ASSERT_MAIN_THREAD();
  if (auto ok = check_window_label(entry.label); !ok) return ok;
  if (find(entry.label)) return fail("a window with label `" + entry.label + "` already exists");
  auto parent = parent_window(entry);
  if (!parent) return parent.error();
  auto url = first_url(entry.url);
  if (!url) return url.error();

  // Owned locally until the end: if open_window() fails, the record is dropped and neither table
  // has heard of the label.
  auto record = std::make_unique<WindowRecord>(*this, entry.label);
  // Set before webview_options(), which copies it into the asset handler. The dereference relies
  // on first_url() returning nothing but URLs that parse.
  record->webview_origin_ = webview_origin_of(*Url::parse(*url));
  if (auto ok = open_window(*record, entry, *parent); !ok) return ok;
  // Known to other threads before its web view starts loading, so the first
  // document it shows is recorded.
  open_.open(entry.label, record->resources_);
  record->webview_ =
      record->window_->create_webview(webview_options(entry, *url, *record), *record);
  // The raw pointer is sound because the record owns the listener and moving the unique_ptr into
  // records_ does not move the record. On a close request the page event is sent whether or not
  // `prevent` is set; that event is how a listening page gets to decide.
  record->add_listener([r = record.get()](const platform::WindowEvent& event, bool& prevent) {
    if (event.kind == Kind::CloseRequested &&
        r->services_.events.has_page_listener("shell://close-requested", r->label_))
      prevent = true;  // a listening page decides
    r->emit_window_event(event);
  });
  // find() sees the window from here on, before the created events go out, so whoever handles them
  // can look the label up.
  records_.push_back(std::move(record));
  nlohmann::ordered_json created = {{"label", entry.label}};
  (void)services_.events.emit("shell://window-created", created);
  (void)services_.events.emit("shell://webview-created", created);
  return {};
}

// Success with a null pointer means no parent was configured; a configured parent that is not open
// is an error.
Result<platform::Window*> WindowManager::parent_window(const WindowEntry& entry) {
  if (!entry.parent) return static_cast<platform::Window*>(nullptr);
  WindowRecord* owner = find(*entry.parent);
  if (!owner) return fail("parent window `" + *entry.parent + "` does not exist");
  return &owner->window();
}

Result<void> WindowManager::open_window(WindowRecord& record, const WindowEntry& entry,
                                        platform::Window* parent) {
  platform::WindowOptions options = window_options(entry, parent);
  auto& platform = services_.platform;
  // Without a computed origin the options keep the entry's own values. This has to happen before
  // the native window is created from them.
  if (auto origin = initial_origin(options, platform.monitors(), platform.primary_monitor()))
    options.x = origin->x, options.y = origin->y;
  auto window = platform.create_window(options, record);
  if (!window) return window.error();
  record.window_ = std::move(*window);
  return {};
}

platform::WebViewOptions WindowManager::webview_options(const WindowEntry& entry,
                                                        const std::string& url,
                                                        const WindowRecord& record) {
  platform::WebViewOptions view;
  view.url = url;
  view.user_agent = entry.user_agent;
  if (entry.proxy_url) view.proxy_url = entry.proxy_url->href();
  view.incognito = entry.incognito;
  view.javascript_disabled = entry.javascript_disabled;
  view.drag_drop = entry.drag_drop_enabled;
  view.background = entry.background_color;
  // Window and web view get the same label, since each window has one web view.
  PageScriptParams scripts{.invoke_key = std::string(services_.invoke_key),
                           .window_label = entry.label,
                           .webview_label = entry.label,
                           .groups = host_.group_names(),
                           .freeze_prototype = services_.context.config.security.freeze_prototype,
                           .zoom_hotkeys_enabled = entry.zoom_hotkeys_enabled};
  view.user_scripts = page_scripts(scripts);
  add_schemes(view, entry.label, record.webview_origin_);
  return view;
}

// The app-local assets and the bridge's `ipc` endpoint.
void WindowManager::add_schemes(platform::WebViewOptions& view, const std::string& label,
                                const std::string& origin) {
  // The handlers outlive this call, so they copy `origin` and `label`; the settings and the bridge
  // are held by pointer because they outlive the windows.
  const SecuritySettings* security = &services_.context.config.security;
  view.schemes.emplace_back(
      std::string(kAppScheme),
      [origin, security](platform::SchemeRequest request, platform::SchemeReply reply) {
        reply(handle_asset_request(request.url, origin, compiled_assets(), security));
      });
  PageBridge* bridge = &services_.bridge;
  // The label is bound per web view, so the bridge learns the sender from the view that made the
  // request. `reply` is handed over along with it, whereas the asset handler above answers before
  // it returns.
  view.schemes.emplace_back(
      std::string(kBridgeScheme),
      [bridge, label](platform::SchemeRequest request, platform::SchemeReply reply) {
        bridge->handle_scheme(label, std::move(request), std::move(reply));
      });
}

WindowRecord* WindowManager::find(std::string_view label) {
  TALMO_ASSERT_MAIN_THREAD();
  for (auto& r : records_)
    if (r->label() == label) return r.get();
  return nullptr;
}

bool WindowManager::empty() const {
  TALMO_ASSERT_MAIN_THREAD();
  return records_.empty();
}

// `work` must not create or destroy windows: either changes records_ while the loop is walking it.
void WindowManager::for_each(const std::function<void(WindowRecord&)>& work) {
  TALMO_ASSERT_MAIN_THREAD();
  for (auto& r : records_) work(*r);
}

// A record in the table has its window, because create() adds it only after open_window()
// succeeded.
platform::Window* WindowManager::window(std::string_view label) {
  WindowRecord* record = find(label);
  return record ? &record->window() : nullptr;
}

platform::WebView* WindowManager::webview(std::string_view label) {
  WindowRecord* record = find(label);
  return record ? record->webview() : nullptr;
}

std::vector<std::string> WindowManager::labels() const {
  TALMO_ASSERT_MAIN_THREAD();
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r->label());
  return out;
}

// Reads open_ and leaves records_ alone, which is why it has no main-thread check. A caller that
// already holds the pointer keeps the tables alive after the window is gone.
std::shared_ptr<PageResources> WindowManager::resources(std::string_view label) const {
  return open_.resources(label);
}

// Listeners run before the host here, and they alone decide: what the host does with the event
// does not alter `prevent`. destroy() comes last, as the record may be gone after it.
void WindowManager::close_requested(WindowRecord& record) {
  TALMO_ASSERT_MAIN_THREAD();
  platform::WindowEvent event{.kind = Kind::CloseRequested};
  bool prevent = record.call_listeners(event);
  LoopEvent delivered = loop::WindowEvent{.label = record.label(), .event = event};
  host_.deliver(delivered);
  if (!prevent) record.window().destroy();
}

void WindowManager::destroyed(WindowRecord& record) {
  TALMO_ASSERT_MAIN_THREAD();
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const auto& r) { return r.get() == &record; });
  // A second report for the same window finds no record and stops here; the search compares
  // addresses and does not read the record.
  if (it == records_.end()) return;
  // Out of both tables before anyone is told, so hooks and listeners no longer find the label, yet
  // still owned here because they need the record.
  std::unique_ptr<WindowRecord> owned = std::move(*it);
  records_.erase(it);
  open_.close(owned->label());
  platform::WindowEvent event{.kind = Kind::Destroyed};
  LoopEvent delivered = loop::WindowEvent{.label = owned->label(), .event = event};
  host_.deliver(delivered);
  owned->call_listeners(event);
  // After the listeners, so that bodies queued for this label while they ran are dropped as well.
  if (auto queue = services_.state.try_get<ChannelDataQueue>()) queue->drop_webview(owned->label());
  owned.reset();  // the native window goes now
  // Checked last, so a window opened by a hook or listener during this flow keeps the application
  // running.
  if (empty()) host_.request_exit(std::nullopt);
}

}  // namespace talmo
