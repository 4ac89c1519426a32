#pragma once
// The open web views as any thread may see them: their labels, the document
// each shows and its resource tables. The window layer keeps it on the main
// thread; readers get copies, so no lock is held while they use them.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/document_token.h"
#include "host/window_access.h"

namespace talmo {

class OpenWebviews {
 public:
  // Main thread.
  void open(std::string label, std::shared_ptr<PageResources> resources);
  void set_document(std::string_view label, DocumentToken document);
  void close(std::string_view label);

  // Any thread.
  bool contains(std::string_view label) const;
  std::vector<std::string> labels() const;  // in opening order
  // Empty when the web view is gone or has shown no document yet.
  DocumentToken document(std::string_view label) const;
  std::shared_ptr<PageResources> resources(std::string_view label) const;

 private:
  struct Entry {
    std::string label;
    DocumentToken document;
    std::shared_ptr<PageResources> resources;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace talmo
