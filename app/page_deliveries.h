#pragma once
// Scripts and calls on their way to the pages, gathered over one main-loop
// turn: each web view's calls of a turn reach its page as one batch (or a few,
// for a large turn), and scripts and calls keep the order they were handed in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace talmo {

class PageDeliveries {
 public:
  // A batch past this size goes at once, however much more the turn brings:
  // each batch is copied several times on its way (the message to the web
  // process, the page's string of up to twice its bytes), and after a stall
  // a turn's calls could outgrow what a page's string holds. A few MiB still
  // gathers thousands of ordinary calls into one message.
  static constexpr size_t kMaxBatchBytes = size_t{4} << 20;

  // The web view showing `document` under `label`, or null when it is gone
  // or is known to show another document by now (main thread). The view's
  // engine side checks the document again as each item arrives there.
  using FindPage =
      std::function<platform::WebView*(const std::string& label, DocumentToken document)>;

  PageDeliveries(platform::App& app, FindPage find) : app_(app), find_(std::move(find)) {}

  // From any thread; delivered in a later turn of the main loop, or when the
  // `promptly` under way returns.
  void script(std::string_view label, DocumentToken document, std::string script);
  void call(std::string_view label, DocumentToken document, std::string call);

  // Runs `work` (main thread) and delivers what it gave at once: a page's
  // message answered in place reaches the page without waiting a loop turn.
  void promptly(const std::function<void()>& work);

 private:
  struct Item {
    std::string label;
    DocumentToken document;
    bool is_call;
    std::string text;
  };
  void add(Item item);
  void flush();

  platform::App& app_;
  FindPage find_;
  std::mutex mutex_;
  std::vector<Item> pending_;
  bool scheduled_ = false;
  bool in_promptly_ = false;  // the end of `promptly` flushes, so no turn is scheduled
};

}  // namespace talmo
