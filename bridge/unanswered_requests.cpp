/*
 * Queues replies per web view label in arrival order; once a queue exceeds its limit, the oldest
 * is ended as a network failure.
 */
#include "bridge/unanswered_requests.h"

namespace talmo {

void UnansweredRequests::keep(const std::string& webview_label, platform::SchemeReply reply) {
  std::deque<platform::SchemeReply>& held = held_[webview_label];
  held.push_back(std::move(reply));
  if (held.size() <= kMaxPerWebview) return;
  // Moved out first, because the pop destroys the slot.
  platform::SchemeReply oldest = std::move(held.front());
  held.pop_front();
  oldest(platform::SchemeResponse{.network_failure = true});
}

size_t UnansweredRequests::count(const std::string& webview_label) const {
  auto it = held_.find(webview_label);
  return it == held_.end() ? 0 : it->second.size();
}

}  // namespace talmo
