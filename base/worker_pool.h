// A small pool of worker threads that run tasks in the order they were handed in.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace lodrepack {

class WorkerPool {
 public:
  // Starts the threads; a thread that cannot start stops those started and throws.
  explicit WorkerPool(unsigned threads);
  // Finishes the task each worker is on and drops those not yet started.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task is told which worker runs it (0 to threads - 1), so that it may use what belongs to
  // that worker alone. The future holds the task's exception, if it threw.
  using Task = std::function<void(unsigned worker)>;
  std::future<void> Submit(Task task);

 private:
  void Work(unsigned worker);
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void(unsigned)>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The number of threads to use when none is asked for: the machine's cores.
unsigned DefaultThreads();

}  // namespace lodrepack
