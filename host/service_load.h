#pragma once
// Brings a web view to the service and, while the service cannot be reached,
// shows the fallback page in its waiting state and tries again: after a pause
// that doubles up to a limit, and at once when the network comes back. It
// stops for good once a page of the service has been committed.

#include <chrono>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace talmo {

struct RetryTiming {
  std::chrono::milliseconds first = std::chrono::seconds(2);
  std::chrono::milliseconds longest = std::chrono::seconds(60);
};

class ServiceLoad {
 public:
  ServiceLoad(platform::App& app, platform::WebView& view, std::string url, RetryTiming timing);

  void start();
  // Main-frame reports of the web view.
  void on_document_committed(const std::string& url);
  void on_load_failed(const std::string& url);
  void on_network_changed(bool available);
  bool done() const { return done_; }

 private:
  void schedule_retry();
  void try_now();

  platform::App& app_;
  platform::WebView& view_;
  std::string url_;
  RetryTiming timing_;
  std::chrono::milliseconds pause_;
  std::unique_ptr<platform::Timer> retry_;  // set only while waiting between tries
  bool showing_waiting_page_ = false;
  bool done_ = false;
};

}  // namespace talmo
