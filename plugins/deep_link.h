#pragma once
// The `deep-link` service: URLs that other applications hand over through the
// desktop are announced to pages as "deep-link://new-url" and the latest list
// is kept for `get_current`.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin.h"
#include "plugins/deep_link_config.h"

namespace talmo {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// Placed in managed state when the plugin registers.
class DeepLinkState {
 public:
  explicit DeepLinkState(std::optional<DeepLinkConfig> config) : config_(std::move(config)) {}

  // The list of the latest delivery; absent until the first one.
  std::optional<std::vector<std::string>> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  // Each delivery replaces the previous list; lists are never merged.
  void replace(std::vector<std::string> urls) {
    std::lock_guard lock(mutex_);
    current_ = std::move(urls);
  }
  const std::optional<DeepLinkConfig>& config() const { return config_; }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
  const std::optional<DeepLinkConfig> config_;
};

std::shared_ptr<Plugin> make_deep_link_plugin();

// Continued activities (a web page handed over from another device). Only the
// browsing-web type counts. No Linux source produces them; a backend that has
// one calls these.
inline constexpr std::string_view kBrowsingWebActivity = "NSUserActivityTypeBrowsingWeb";

// Whether the application offers to continue an activity of `type`.
bool will_continue_activity(std::string_view type);

// Delivers the activity's page URL (parsed, in its serialised form) as a
// one-element list through `deliver` and answers true; answers false and
// delivers nothing when the type differs, there is no URL or it does not parse.
bool continue_activity(std::string_view type, const std::optional<std::string>& webpage_url,
                       const std::function<void(std::vector<std::string>)>& deliver);

}  // namespace talmo
