#include "app/page_deliveries.h"

#include <map>

#include "base/main_thread.h"
#include "bridge/page_calls.h"

namespace talmo {

void PageDeliveries::script(std::string_view label, DocumentToken document, std::string script) {
  add({std::string(label), document, false, std::move(script)});
}

void PageDeliveries::call(std::string_view label, DocumentToken document, std::string call) {
  add({std::string(label), document, true, std::move(call)});
}

void PageDeliveries::add(Item item) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(item));
    // One posted flush takes everything pending, so further items need no second post.
    if (scheduled_ || in_promptly_) return;
    scheduled_ = true;
  }
  app_.post([this] { flush(); });
}

void PageDeliveries::promptly(const std::function<void()>& work) {
  TALMO_ASSERT_MAIN_THREAD();
  {
    std::lock_guard lock(mutex_);
    in_promptly_ = true;
  }
  struct FlushAtEnd {
    PageDeliveries& self;
    ~FlushAtEnd() {
      {
        std::lock_guard lock(self.mutex_);
        self.in_promptly_ = false;
      }
      self.flush();
    }
  } flush_at_end{*this};
  work();
}

void PageDeliveries::flush() {
  TALMO_ASSERT_MAIN_THREAD();
  std::vector<Item> items;
  {
    std::lock_guard lock(mutex_);
    items.swap(pending_);
    scheduled_ = false;
  }
  // A document's calls wait here until one of its web view's scripts, the end
  // of the turn or kMaxBatchBytes; its document is checked as each item is
  // taken, as for a script. A batch holds the calls of one document only, as
  // the engine side runs it in one document or not at all.
  struct Batch {
    std::vector<std::string> calls;
    size_t bytes = 0;
  };
  using Page = std::pair<platform::WebView*, DocumentToken>;
  std::map<Page, Batch> batches;
  auto send = [&](std::map<Page, Batch>::iterator batch) {
    auto [view, document] = batch->first;
    view->call_function(document, kDeliverBody, kDeliverArgument, call_batch(batch->second.calls));
    return batches.erase(batch);
  };
  for (Item& item : items) {
    platform::WebView* view = find_(item.label, item.document);
    if (!view) continue;
    if (item.is_call) {
      auto batch = batches.try_emplace({view, item.document}).first;
      batch->second.bytes += item.text.size();
      batch->second.calls.push_back(std::move(item.text));
      if (batch->second.bytes > kMaxBatchBytes) send(batch);
      continue;
    }
    for (auto batch = batches.lower_bound({view, DocumentToken()});
         batch != batches.end() && batch->first.first == view;)
      batch = send(batch);
    view->evaluate_in(item.document, item.text);
  }
  while (!batches.empty()) send(batches.begin());
}

}  // namespace talmo
