#pragma once
// Scheme requests that are dropped on purpose (a wrong invoke key) stay
// unanswered. The engine keeps each such request, with its body, until it is
// answered, so a page could pile them up without limit; past a number per web
// view the oldest is ended as a failed load instead.

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "platform/platform.h"

namespace talmo {

class UnansweredRequests {
 public:
  // No page of ours ever sends a wrong key, so a few suffice to keep the
  // promise for a stray request while bounding what a hostile page holds.
  static constexpr size_t kMaxPerWebview = 32;

  // Main thread.
  void keep(const std::string& webview_label, platform::SchemeReply reply);
  size_t count(const std::string& webview_label) const;

 private:
  std::map<std::string, std::deque<platform::SchemeReply>> held_;
};

}  // namespace talmo
