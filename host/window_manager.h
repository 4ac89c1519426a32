#pragma once
// The application's windows and their web views: creation from window
// entries, the label tables, the close and destroy flows, and the
// translation of native window and web-view reports into events.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/context.h"
#include "config/window_entry.h"
#include "host/open_webviews.h"
#include "host/service_load.h"
#include "host/window_access.h"
#include "host/window_host.h"
#include "platform/platform.h"
#include "runtime/managed_state.h"

namespace talmo {

class EventBus;
class PageBridge;
class WindowManager;

// What the windows use of the application's parts, handed in once; each
// outlives the windows.
struct WindowServices {
  const Context& context;
  std::string_view invoke_key;
  platform::App& platform;
  ManagedState& state;
  EventBus& events;
  PageBridge& bridge;
};

// A listener of one window's events. For a close request it may set `prevent`.
using WindowListener = std::function<void(const platform::WindowEvent&, bool& prevent)>;

class WindowRecord final : public platform::WindowDelegate, public platform::WebViewDelegate {
 public:
  WindowRecord(WindowManager& windows, std::string label);
  ~WindowRecord() override;

  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return label_; }  // one web view, same label
  const std::string& webview_origin() const { return webview_origin_; }
  platform::Window& window() { return *window_; }
  platform::WebView* webview() { return webview_.get(); }
  // The document the main frame shows, as its engine side last announced it.
  DocumentToken document() const;
  ResourceTable& window_resources() { return resources_->window; }
  ResourceTable& webview_resources() { return resources_->webview; }
  uint32_t add_listener(WindowListener listener);
  // Sends the web view to the service and keeps trying until it is reached.
  void load_service(const std::string& url, RetryTiming timing);
  void on_network_changed(bool available);

  // platform::WindowDelegate
  void on_window_event(const platform::WindowEvent& event) override;
  // platform::WebViewDelegate
  void on_document_started(DocumentToken document) override;
  void on_script_message(DocumentToken document, std::string_view message,
                         std::string frame_url) override;
  void on_oversized_script_message(DocumentToken document) override;
  bool on_navigation(const std::string& url) override;
  void on_document_committed(const std::string& url) override;
  void on_load_finished(const std::string& url) override;
  void on_load_failed(const std::string& url) override;
  void on_capture_request(const platform::CaptureRequest& request,
                          platform::CaptureAnswer answer) override;
  void on_drag(const platform::DragReport& report) override;
  void on_web_process_terminated() override;

 private:
  friend class WindowManager;
  void emit_window_event(const platform::WindowEvent& event);
  bool call_listeners(const platform::WindowEvent& event);

  WindowManager& windows_;
  WindowHost& host_;
  const WindowServices& services_;
  std::string label_;
  std::string webview_origin_;
  std::string document_origin_;  // of the document the main frame committed last
  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<platform::WebView> webview_;
  std::shared_ptr<PageResources> resources_ = std::make_shared<PageResources>();
  std::mutex listeners_mutex_;
  std::map<uint32_t, WindowListener> listeners_;
  uint32_t next_listener_ = 0;
  std::deque<std::chrono::steady_clock::time_point> crash_reloads_;
  std::unique_ptr<ServiceLoad> service_load_;  // until the service was reached
  bool capture_question_open_ = false;
};

// Every member is for the main thread only, except open_webviews() and
// resources().
class WindowManager final : public WindowAccess {
 public:
  WindowManager(WindowHost& host, WindowServices services) : host_(host), services_(services) {}

  // Builds a window and its web view from an entry.
  Result<void> create(const WindowEntry& entry);
  // The record lives until its window is destroyed.
  WindowRecord* find(std::string_view label);
  bool empty() const;
  void for_each(const std::function<void(WindowRecord&)>& work);
  // The web views as other threads see them.
  const OpenWebviews& open_webviews() const { return open_; }

  // WindowAccess
  platform::Window* window(std::string_view label) override;
  platform::WebView* webview(std::string_view label) override;
  std::vector<std::string> labels() const override;
  std::shared_ptr<PageResources> resources(std::string_view label) const override;

  // The close-request and destroyed flows.
  void close_requested(WindowRecord& record);
  void destroyed(WindowRecord& record);

 private:
  friend class WindowRecord;
  // The pieces of create(), in order.
  Result<platform::Window*> parent_window(const WindowEntry& entry);
  Result<void> open_window(WindowRecord& record, const WindowEntry& entry,
                           platform::Window* parent);
  platform::WebViewOptions webview_options(const WindowEntry& entry, const std::string& url,
                                           const WindowRecord& record);
  void add_schemes(platform::WebViewOptions& view, const std::string& label,
                   const std::string& origin);

  WindowHost& host_;
  const WindowServices services_;
  std::vector<std::unique_ptr<WindowRecord>> records_;  // creation order
  OpenWebviews open_;
};

// "Window labels must only include ..." when a label has other characters.
Result<void> check_window_label(std::string_view label);
// The first URL of a web view: app paths under the app-local origin, absolute URLs unchanged.
Result<std::string> first_url(std::string_view url_setting);

}  // namespace talmo
