#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>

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
  void evaluate(const std::string& script) override;
  void call_function(std::string_view function_body, std::string_view argument_name,
                     const std::string& argument) override;
  void evaluate_async(const std::string& function_body,
                      std::function<void(Result<std::string>)> done) override;
  void execute_editing_command(const std::string& command) override;
  void print() override;
  void bounds(double& x, double& y, double& width, double& height) const override;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // The handler this web view registered for a scheme, if any.
  const SchemeHandler* scheme_handler(const std::string& scheme) const;
  WebViewDelegate& delegate() const { return delegate_; }

 private:
  void install_drag_and_drop();
  // Camera and microphone requests go to the delegate.
  void install_capture_requests();
  // Failed loads keep what is shown and are reported instead.
  void install_load_failures();

  GtkApp& app_;
  WebViewDelegate& delegate_;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitNetworkSession> session_;
  std::map<std::string, SchemeHandler> schemes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talmo::platform::gtk
