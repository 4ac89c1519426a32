#pragma once
// A PageHost that records the scripts and calls it is asked to run.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_host.h"

namespace talmo::testing {

class FakePageHost : public PageHost {
 public:
  explicit FakePageHost(std::vector<std::string> labels = {"main"}) : labels_(std::move(labels)) {}

  // Runs at once: a script for another document than the current one is dropped.
  Result<void> eval(std::string_view label, DocumentToken document, std::string script) override {
    std::lock_guard lock(mutex_);
    if (std::find(labels_.begin(), labels_.end(), label) == labels_.end()) {
      return fail("webview not found");
    }
    auto current = documents_.find(std::string(label));
    if ((current == documents_.end() ? DocumentToken() : current->second) != document) return {};
    scripts_.emplace_back(std::string(label), std::move(script));
    return {};
  }
  // Recorded beside the scripts, in one order with them.
  Result<void> call(std::string_view label, DocumentToken document, std::string call) override {
    return eval(label, document, std::move(call));
  }
  std::vector<std::string> webview_labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }
  DocumentToken document(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = documents_.find(std::string(label));
    return it == documents_.end() ? DocumentToken() : it->second;
  }

  // A new document in `label`, under a token no earlier document had.
  void navigate(const std::string& label) {
    std::lock_guard lock(mutex_);
    documents_[label] = DocumentToken(++tokens_drawn_);
  }
  void close(const std::string& label) {
    std::lock_guard lock(mutex_);
    std::erase(labels_, label);
  }
  std::vector<std::pair<std::string, std::string>> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<std::string> scripts_for(const std::string& label) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, s] : scripts_) {
      if (l == label) out.push_back(s);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
  std::map<std::string, DocumentToken> documents_;
  uint64_t tokens_drawn_ = 0;
  std::vector<std::pair<std::string, std::string>> scripts_;
};

}  // namespace talmo::testing
