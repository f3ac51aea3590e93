/*
 * Runs submitted tasks on a fixed set of threads that take them from one shared queue under a
 * mutex, waking on a condition variable. Stopping sets a flag that makes each worker return at its
 * next check, so tasks still queued never run.
 */
#include "base/worker_pool.h"

namespace lodrepack {

WorkerPool::WorkerPool(unsigned threads) {
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, i] { Work(i); });
  } catch (...) {
    // Joins the threads already started; destroying a vector that still holds joinable threads
    // would call std::terminate.
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::future<void> WorkerPool::Submit(Task task) {
  std::packaged_task<void(unsigned)> packaged(std::move(task));
  std::future<void> done = packaged.get_future();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(packaged));
  }
  wake_.notify_one();
  return done;
}

void WorkerPool::Work(unsigned worker) {
  for (;;) {
    std::packaged_task<void(unsigned)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task(worker);
  }
}

unsigned DefaultThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell, and the pool still needs one thread.
  return cores == 0 ? 1 : cores;
}

}  // namespace lodrepack
