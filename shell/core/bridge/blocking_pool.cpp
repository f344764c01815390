/*
 * Runs submitted jobs on at most eight threads that share one queue under one mutex. The
 * destructor lets the queue drain before it joins them.
 */
#include "shell/core/bridge/blocking_pool.hpp"

namespace tillora::shell::bridge {

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A woken worker counts as idle until it has taken its job, so one idle thread and two queued
    // jobs start another thread.
    if (idle_ < jobs_.size() && threads_.size() < kMaxThreads)
      threads_.emplace_back([this] { worker(); });
  }
  ready_.notify_one();
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();  // jobs catch their own failures
    lock.lock();
  }
}

}  // namespace tillora::shell::bridge
