#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace talmo::platform::gtk {

class GtkApp;

class GtkWebView final : public WebView {
 public:
  GtkWebView(GtkApp& app, const WebViewOptions& options, WebViewDelegate& delegate);
  ~GtkWebView() override;

  void navigate(const std::string& url) override;
  void reload() override;
  std::string uri() const override;
  void evaluate_in(DocumentToken document, const std::string& script) override;
  void call_function(DocumentToken document, std::string_view function_body,
                     std::string_view argument_name, const std::string& argument) override;
  void evaluate_async(const std::string& function_body,
                      std::function<void(Result<std::string>)> done) override;
  void execute_editing_command(EditingCommand command) override;
  void print() override;
  Bounds bounds() const override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  // The handler this web view registered for a scheme, if any.
  const SchemeHandler* scheme_handler(const std::string& scheme) const;

 private:
  // The pieces of construction, in order.
  void add_schemes(const std::vector<std::pair<std::string, SchemeHandler>>& schemes);
  GObjectPtr<WebKitNetworkSession> network_session_for(const WebViewOptions& options);
  GObjectPtr<WebKitWebView> create_view(const WebViewOptions& options);
  // Navigation policy, page messages and load progress go to the delegate.
  void watch_view();
  void install_drag_and_drop();
  // Camera and microphone requests go to the delegate.
  void install_capture_requests();
  // Failed loads keep what is shown and are reported instead.
  void install_load_failures();
  // A message of the engine-side helper; false when it is not one of ours.
  bool on_helper_message(WebKitUserMessage* message);
  // Connects a handler for as long as this object lives.
  template <class Instance, class Handler>
  void watch(Instance* instance, const char* signal, Handler handler) {
    watches_.push_back(connect_signal(instance, signal, std::move(handler)));
  }
  // Answers a request for one of the schemes this application registered.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer app);

  GtkApp& app_;
  WebViewDelegate& delegate_;
  GObjectPtr<WebKitNetworkSession> session_;
  GObjectPtr<WebKitWebView> view_;
  std::map<std::string, SchemeHandler> schemes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<SignalConnection> watches_;  // disconnected first, while view_ still lives
};

}  // namespace talmo::platform::gtk
