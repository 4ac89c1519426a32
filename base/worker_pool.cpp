/*
 * Runs queued tasks on threads that share one queue under one mutex. spawn adds a task and wakes a
 * worker, and work takes tasks until stopping_ is set and the queue is empty.
 */
#include "base/worker_pool.h"

#include <pthread.h>

#include <algorithm>

namespace talmo {

WorkerPool::WorkerPool(size_t threads)
    : size_(std::max<size_t>(threads, 1)),
      on_fault_([](std::exception_ptr) { std::terminate(); }) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // While a shutdown drains, the departing workers take the task.
  if (threads_.empty() && !stopping_) {
    threads_.reserve(size_);
    for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void WorkerPool::set_fault_handler(FaultHandler handler) {
  std::lock_guard lock(mutex_);
  on_fault_ = std::move(handler);
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taking the threads out lets the joins run without the mutex, which the workers need in order
    // to finish.
    threads.swap(threads_);
    wake_.notify_all();
  }
  for (auto& thread : threads) thread.join();
  std::lock_guard lock(mutex_);
  // Cleared only after the joins: a worker that missed the flag would go back to waiting and never
  // be joined.
  stopping_ = false;
}

size_t WorkerPool::running_threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), "talmo-worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      lock.lock();
      // Copied under the lock, because set_fault_handler may replace the handler while this one
      // runs.
      auto on_fault = on_fault_;
      lock.unlock();
      on_fault(std::current_exception());
    }
    task = nullptr;  // captures may spawn from their destructors: release them unlocked
    lock.lock();
  }
}

WorkerPool& worker_pool() {
  // hardware_concurrency may return 0 when the count is unknown; the maximum covers that too.
  static WorkerPool* pool =
      new WorkerPool(std::max<size_t>(std::thread::hardware_concurrency(), 2));
  return *pool;
}

void spawn(std::function<void()> task) {
  worker_pool().spawn(std::move(task));
}

}  // namespace talmo
