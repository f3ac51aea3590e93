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
  explicit WorkerPool(unsigned threads);
  // Finishes the task each worker is on and drops those not yet started.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The future holds the task's exception, if it threw.
  std::future<void> Submit(std::function<void()> task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The number of threads to use when none is asked for: the machine's cores.
unsigned DefaultThreads();

}  // namespace lodrepack
