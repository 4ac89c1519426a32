/*
 * Keeps a list of entries that the main thread changes and any thread may query. Every method
 * takes the same mutex, and the queries return copies, so an answer may be out of date by the time
 * it is used.
 */
#include "host/open_webviews.h"

#include <algorithm>

#include "base/main_thread.h"

namespace talmo {
namespace {

// The returned pointer is valid only while the caller holds the lock, as a later open or close may
// move the entries. A const list yields a pointer to const.
template <class Entries>
auto find_entry(Entries& entries, std::string_view label) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const auto& entry) { return entry.label == label; });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

void OpenWebviews::open(std::string label, std::shared_ptr<PageResources> resources) {
  TALMO_ASSERT_MAIN_THREAD();
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(label), DocumentToken(), std::move(resources)});
}

void OpenWebviews::set_document(std::string_view label, DocumentToken document) {
  TALMO_ASSERT_MAIN_THREAD();
  std::lock_guard lock(mutex_);
  // A label that is no longer open is ignored.
  if (auto* entry = find_entry(entries_, label)) entry->document = document;
}

void OpenWebviews::close(std::string_view label) {
  TALMO_ASSERT_MAIN_THREAD();
  std::lock_guard lock(mutex_);
  // Entries are destroyed under the lock, so releasing the last reference to the resources must
  // not call back into this object.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.label == label; });
}

bool OpenWebviews::contains(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return find_entry(entries_, label) != nullptr;
}

std::vector<std::string> OpenWebviews::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.label);
  return out;
}

DocumentToken OpenWebviews::document(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = find_entry(entries_, label);
  return entry ? entry->document : DocumentToken();
}

// The shared pointer keeps the tables alive for the reader even if the web view closes meanwhile.
std::shared_ptr<PageResources> OpenWebviews::resources(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = find_entry(entries_, label);
  return entry ? entry->resources : nullptr;
}

}  // namespace talmo
