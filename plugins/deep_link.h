#pragma once
// The `deep-link` service: URLs that other applications hand over through the
// desktop are announced to pages as "deep-link://new-url" and the latest list
// is kept for `get_current`.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/deep_link_config.h"
#include "plugins/plugin.h"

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

}  // namespace talmo
