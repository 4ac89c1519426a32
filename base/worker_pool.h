#pragma once
// A pool of worker threads for commands and background tasks. Threads start
// with the first task, so a process that never needs the pool never pays for it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talmo {

class WorkerPool {
 public:
  // Called on the worker with whatever a task threw; the worker then carries on.
  using FaultHandler = std::function<void(std::exception_ptr)>;

  // `threads` workers once started (at least one).
  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; tasks are taken from the queue strictly in the order given.
  // The first call starts the workers. Safe from any thread, including workers.
  void spawn(std::function<void()> task);

  // Default: std::terminate, so that a failing task is never lost silently.
  void set_fault_handler(FaultHandler handler);

  // Runs every queued task (including those the tasks spawn meanwhile), joins
  // the workers and returns the pool to its unstarted state: a later spawn
  // starts it again. A task that another thread queues just as the last
  // worker leaves waits for that spawn. One caller at a time, never from a task.
  void shutdown();

  size_t running_threads() const;

 private:
  void work();

  const size_t size_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  FaultHandler on_fault_;
};

// The process-wide pool: hardware concurrency workers, at least two. It is
// never destroyed, so workers still busy at process exit do not hold exit up.
WorkerPool& worker_pool();

// Runs a task on the process-wide pool.
void spawn(std::function<void()> task);

}  // namespace talmo
