// The shared tables of the bridge used from many threads at once, as worker
// threads and the main thread use them. Run under ThreadSanitizer by
// scripts/test.sh; the assertions check that nothing is lost or doubled.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/worker_pool.h"
#include "bridge/channel.h"
#include "bridge/event_commands.h"
#include "bridge/events.h"
#include "tests/support/fake_page_host.h"

namespace talmo {
namespace {

TEST(ConcurrentBridge, ListenerTableUnderListenUnlistenAndEmit) {
  testing::FakePageHost host{{"main", "side"}};
  EventBus bus(host);
  std::atomic<int> internal_calls{0};
  // An internal handler that emits again: its own delivery must finish first,
  // and nothing may deadlock when several threads emit at once.
  bus.listen_internal("tick", EventTarget{}, [&](const Event&) {
    // fetch_add returns the count before the addition, so calls 0, 10, 20 and so on emit. However
    // the threads interleave, 400 ticks give exactly 40 tocks.
    if (internal_calls.fetch_add(1) % 10 == 0) (void)bus.emit("tock", nullptr);
  });
  std::atomic<int> tocks{0};
  bus.listen_internal("tock", EventTarget{}, [&](const Event&) { ++tocks; });

  constexpr int kThreads = 4, kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Two threads share each label, so listeners of one web view are added and removed
      // concurrently.
      const std::string webview = t % 2 ? "main" : "side";
      for (int i = 0; i < kRounds; ++i) {
        auto id = bus.listen(webview, DocumentToken(), "tick",
                             EventTarget{EventTarget::Kind::Window, webview}, 1);
        // A failed ASSERT leaves just this lambda. The other threads carry on, and the totals
        // after the join then come out short.
        ASSERT_TRUE(id);
        ASSERT_TRUE(bus.emit("tick", {{"i", i}}));
        (void)bus.has_page_listener("tick", webview);
        bus.unlisten("tick", *id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(internal_calls.load(), kThreads * kRounds);
  EXPECT_EQ(tocks.load(), kThreads * kRounds / 10);
  EXPECT_FALSE(bus.has_page_listener("tick", "main"));
  EXPECT_FALSE(bus.has_page_listener("tick", "side"));
}

TEST(ConcurrentBridge, EventCommandsFromWorkersAnswerEachRequestOnce) {
  testing::FakePageHost host{{"main"}};
  EventBus bus(host);
  constexpr int kRequests = 400;
  std::mutex mutex;
  std::vector<int> answers(kRequests, 0);
  WorkerPool pool(3);
  for (int i = 0; i < kRequests; ++i) {
    // `i` is copied because the loop moves on before the task runs; the rest is shared by
    // reference and must outlive the pool.
    pool.spawn([&, i] {
      BridgeRequest request;
      request.webview_label = "main";
      request.window_label = "main";
      request.command = i % 2 ? "emit" : "listen";
      request.body = nlohmann::json{
          {"event", "load"}, {"target", {{"kind", "Any"}}}, {"handler", i}, {"payload", i}};
      handle_event_command(bus, request, Responder([&, i](BridgeResponse) {
                             std::lock_guard lock(mutex);
                             ++answers[i];
                           }));
    });
  }
  // The answers are read below without the mutex, so this relies on shutdown() returning after the
  // last task has finished.
  pool.shutdown();
  // A 0 means a lost answer and a 2 a doubled one.
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(answers[i], 1) << i;
}

TEST(ConcurrentBridge, ChannelQueueHandsEachBodyOutOnce) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", DocumentToken(1), "app://localhost"};
  constexpr int kProducers = 3, kPerProducer = 200;
  std::mutex mutex;
  std::vector<uint32_t> ids;
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) {
        // Pushed outside the lock, so that the producers contend on the queue itself and not on
        // the test's mutex.
        uint32_t id = queue.push(BridgeResponse::ok_json(std::to_string(i)), owner);
        std::lock_guard lock(mutex);
        ids.push_back(id);
      }
    });
  }
  // Two consumers race for every id; a stranger and a dropped web view interfere.
  auto consume = [&] {
    // Each consumer keeps its own position and walks the full list, so both try to take each id
    // and one of them must come away empty.
    size_t next = 0;
    while (!done || next < kProducers * kPerProducer) {
      uint32_t id;
      {
        std::lock_guard lock(mutex);
        if (next >= ids.size()) {
          if (done) break;
          std::this_thread::yield();
          continue;
        }
        id = ids[next++];
      }
      // The stranger differs in the document token alone. Its refused take must leave the entry in
      // place for the owner's take that follows.
      EXPECT_FALSE(queue.take(id, {"main", DocumentToken(2), "app://localhost"}));
      if (queue.take(id, owner)) ++taken;
    }
  };
  std::thread consumer_a(consume), consumer_b(consume);
  std::thread dropper([&] {
    // No body here belongs to "side", so these drops must not lower the count.
    for (int i = 0; i < 100; ++i) queue.drop_webview("side");
  });
  for (auto& thread : threads) thread.join();
  // Set after the producers have joined: a consumer stops once it sees `done` with no ids left,
  // and an earlier store could make it quit before the last push.
  done = true;
  consumer_a.join();
  consumer_b.join();
  dropper.join();

  std::set<uint32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  // Fewer than 600 means a lost body, more means one handed out twice.
  EXPECT_EQ(taken.load(), kProducers * kPerProducer);
}

}  // namespace
}  // namespace talmo
