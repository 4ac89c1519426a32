// The web views as other threads see them: the main thread opens, relabels
// documents and closes; workers read labels, documents and resource tables.
#include "host/open_webviews.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talmo {
namespace {

class Handle final : public Resource {};

template <class Read>
auto on_worker(Read read) {
  decltype(read()) answer{};
  std::thread([&] { answer = read(); }).join();
  return answer;
}

TEST(OpenWebviews, WorkersSeeWhatTheMainThreadOpensAndCloses) {
  OpenWebviews open;
  auto tables = std::make_shared<PageResources>();
  open.open("main", tables);
  open.open("other", std::make_shared<PageResources>());
  open.set_document("main", DocumentToken(7));
  open.set_document("gone", DocumentToken(8));  // no such web view: nothing changes

  EXPECT_EQ(on_worker([&] { return open.labels(); }), (std::vector<std::string>{"main", "other"}));
  EXPECT_TRUE(on_worker([&] { return open.contains("main"); }));
  EXPECT_EQ(on_worker([&] { return open.document("main"); }), DocumentToken(7));
  EXPECT_TRUE(on_worker([&] { return open.document("other"); }).empty());
  auto held = on_worker([&] { return open.resources("main"); });
  EXPECT_EQ(held, tables);

  open.close("main");
  EXPECT_FALSE(on_worker([&] { return open.contains("main"); }));
  EXPECT_TRUE(on_worker([&] { return open.document("main"); }).empty());
  EXPECT_EQ(on_worker([&] { return open.resources("main"); }), nullptr);
  EXPECT_EQ(open.labels(), std::vector<std::string>{"other"});
  // A table taken before the close stays usable by whoever holds it.
  EXPECT_NE(held->webview.add(std::make_shared<Handle>()), 0u);
}

// Run under ThreadSanitizer: readers on workers never race the main thread.
TEST(OpenWebviews, ReadersOnWorkersMeetChangesOnTheMainThread) {
  OpenWebviews open;
  std::atomic<bool> stop = false;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        for (const auto& label : open.labels()) (void)open.document(label);
        if (auto tables = open.resources("main")) tables->webview.add(std::make_shared<Handle>());
      }
    });
  for (uint64_t turn = 1; turn <= 2000; ++turn) {
    open.open("main", std::make_shared<PageResources>());
    open.set_document("main", DocumentToken(turn));
    open.close("main");
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_TRUE(open.labels().empty());
}

}  // namespace
}  // namespace talmo
