#pragma once
// What the windows ask of the application that holds them: only the calls
// that go up. What they use (context, platform, events...) is handed to
// WindowManager when it is built.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/document_token.h"
#include "runtime/loop_event.h"

namespace talmo {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // A text a frame of the web view `label` posted from its document
  // `document` (PageBridge::handle_message); what its handling delivers to
  // pages goes out as soon as it returns.
  virtual void handle_page_message(const std::string& label, DocumentToken document,
                                   std::string_view message, std::string frame_url) = 0;
  // The command groups a page may call, named in its page scripts.
  virtual std::vector<std::string> group_names() const = 0;
  // Whether every plugin lets a main frame go to `url`.
  virtual bool allow_navigation(const std::string& url) = 0;
  // Hands an event to every plugin and the application callback.
  virtual void deliver(LoopEvent& event) = 0;
  // The last window is gone: exit unless a hook prevents it.
  virtual void request_exit(std::optional<int> code) = 0;
};

}  // namespace talmo
