/*
 * Runs submitted tasks on a fixed set of threads that take them from one shared queue in the order
 * they were added. Each task runs outside the lock.
 */
#include "run/worker_pool.h"

namespace lodrepack {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // `stopping_` is set under the lock so that no worker can miss it between checking and
    // waiting.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::future<void> WorkerPool::Submit(std::function<void()> task) {
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> done = packaged.get_future();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(packaged));
  }
  wake_.notify_one();
  return done;
}

void WorkerPool::Work() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Leaving while tasks remain queued destroys them unrun, so their futures report a broken
      // promise.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

unsigned DefaultThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell the count, so one thread is used then.
  return cores == 0 ? 1 : cores;
}

}  // namespace lodrepack
