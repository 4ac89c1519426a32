#pragma once
// What command groups may do with the application's windows. The native
// window and web view are reached on the main thread only; the resource
// tables pages hold handles in are reached from any thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "runtime/resource_table.h"

namespace talmo {

// The handles of one web view's pages and of its window.
struct PageResources {
  ResourceTable webview;
  ResourceTable window;
};

class WindowAccess {
 public:
  virtual ~WindowAccess() = default;
  // Main thread. Null when no window (or web view) has that label.
  virtual platform::Window* window(std::string_view label) = 0;
  virtual platform::WebView* webview(std::string_view label) = 0;
  // Main thread; in creation order.
  virtual std::vector<std::string> labels() const = 0;
  // Any thread; null once the web view `label` is gone.
  virtual std::shared_ptr<PageResources> resources(std::string_view label) const = 0;
};

}  // namespace talmo
