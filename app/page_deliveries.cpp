#include "app/page_deliveries.h"

#include <map>

#include "bridge/page_calls.h"

namespace talmo {

void PageDeliveries::script(std::string_view label, uint64_t document_id, std::string script) {
  add({std::string(label), document_id, false, std::move(script)});
}

void PageDeliveries::call(std::string_view label, uint64_t document_id, std::string call) {
  add({std::string(label), document_id, true, std::move(call)});
}

void PageDeliveries::add(Item item) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(item));
    if (scheduled_ || in_promptly_) return;
    scheduled_ = true;
  }
  app_.post([this] { flush(); });
}

void PageDeliveries::promptly(const std::function<void()>& work) {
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
  std::vector<Item> items;
  {
    std::lock_guard lock(mutex_);
    items.swap(pending_);
    scheduled_ = false;
  }
  // A web view's calls wait here until one of its scripts, the end of the
  // turn or kMaxBatchBytes; its document is checked as each item is taken, as
  // for a script.
  struct Batch {
    std::vector<std::string> calls;
    size_t bytes = 0;
  };
  std::map<platform::WebView*, Batch> batches;
  auto send = [&](platform::WebView* view) {
    auto batch = batches.find(view);
    if (batch == batches.end()) return;
    view->call_function(kDeliverBody, kDeliverArgument, call_batch(batch->second.calls));
    batches.erase(batch);
  };
  for (Item& item : items) {
    platform::WebView* view = find_(item.label, item.document_id);
    if (!view) continue;
    if (item.is_call) {
      Batch& batch = batches[view];
      batch.bytes += item.text.size();
      batch.calls.push_back(std::move(item.text));
      if (batch.bytes > kMaxBatchBytes) send(view);
    } else {
      send(view);
      view->evaluate(item.text);
    }
  }
  while (!batches.empty()) send(batches.begin()->first);
}

}  // namespace talmo
