#pragma once
// A pool of threads for blocking work (running lp, decoding images), so the
// thread that delivered a command is never held up by it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tillora::shell::bridge {

class BlockingPool {
 public:
  // Threads are started on demand, up to this many; later jobs queue.
  static constexpr std::size_t kMaxThreads = 8;

  BlockingPool() = default;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Finishes the queued jobs, then joins every thread.
  ~BlockingPool();

  void submit(std::function<void()> job);

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tillora::shell::bridge
