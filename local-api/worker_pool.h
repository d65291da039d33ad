// A pool of threads for blocking work (consent decisions, tool calls, bridge requests) that
// grows to as many threads as jobs run at once and reuses idle ones. The servers bound the
// number of jobs by their connection caps.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::localapi {

class WorkerPool {
 public:
  WorkerPool() = default;
  // Joins every thread after its current job; jobs not started are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a pool thread; an exception it throws is swallowed. Thread-safe.
  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tavrel::localapi
