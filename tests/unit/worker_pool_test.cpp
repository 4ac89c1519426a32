/*
 * Tests a pool of worker threads: when they start, the order of tasks, tasks that spawn others,
 * and exceptions. Most tests call shutdown() before checking, because it waits for the queued
 * tasks to finish and so makes their results readable without a lock.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace talmo {
namespace {

TEST(WorkerPool, StartsWorkersOnFirstSpawnOnly) {
  WorkerPool pool(3);
  EXPECT_EQ(pool.running_threads(), 0u);
  std::promise<std::string> name;
  pool.spawn([&] {
    // Linux limits thread names to 16 bytes with the terminator.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name.set_value(buffer);
  });
  // Waits until the task has run, so a worker is known to be up.
  EXPECT_EQ(name.get_future().get(), "talmo-worker");
  pool.spawn([] {});
  EXPECT_EQ(pool.running_threads(), 3u);
  pool.shutdown();
  EXPECT_EQ(pool.running_threads(), 0u);
}

TEST(WorkerPool, RunsTasksInFifoOrderOnOneWorker) {
  WorkerPool pool(1);
  std::vector<int> order;  // touched by the single worker only
  for (int i = 0; i < 100; ++i) pool.spawn([&order, i] { order.push_back(i); });
  pool.shutdown();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, RunsEveryTaskIncludingOnesSpawnedByTasks) {
  WorkerPool pool(4);
  std::atomic<int> runs = 0;
  for (int i = 0; i < 1000; ++i)
    pool.spawn([&] {
      ++runs;
      pool.spawn([&] { ++runs; });
    });
  // Also waits for tasks queued by running tasks: 1000 outer plus 1000 inner runs.
  pool.shutdown();
  EXPECT_EQ(runs, 2000);
  // Usable again after a shutdown.
  pool.spawn([&] { ++runs; });
  pool.shutdown();
  EXPECT_EQ(runs, 2001);
}

TEST(WorkerPool, ThrowingTaskGoesToTheFaultHandlerAndTheWorkerCarriesOn) {
  WorkerPool pool(1);
  std::vector<std::string> faults;  // the single worker only
  pool.set_fault_handler([&](std::exception_ptr fault) {
    try {
      // An exception_ptr cannot be inspected directly; it has to be thrown again and caught.
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      faults.push_back(e.what());
    }
  });
  bool after = false;
  pool.spawn([] { throw std::runtime_error("boom"); });
  pool.spawn([&] { after = true; });
  pool.shutdown();
  EXPECT_EQ(faults, std::vector<std::string>{"boom"});
  EXPECT_TRUE(after);
}

TEST(WorkerPool, DefaultFaultHandlerTerminates) {
  // The block runs in a child process, and the empty pattern accepts whatever it prints.
  EXPECT_DEATH(
      {
        WorkerPool pool(1);
        pool.spawn([] { throw 1; });
        pool.shutdown();
      },
      "");
}

TEST(WorkerPool, ProcessWidePoolHasAtLeastTwoWorkers) {
  std::promise<void> done;
  // The free function uses the same pool that worker_pool() returns.
  spawn([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_GE(worker_pool().running_threads(), 2u);
  worker_pool().shutdown();
}

}  // namespace
}  // namespace talmo
