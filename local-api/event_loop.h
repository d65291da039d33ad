// One Asio event loop on a thread of its own: the serial executor of a server. Everything
// the server keeps is touched only on this thread; other threads hand work to it with
// `post` or run an operation there and wait for its result with `run`.
//
// Included only by the servers' sources (it brings Asio in).
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <thread>
#include <utility>

namespace tavrel::localapi {

class EventLoop {
 public:
  EventLoop() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  // The owner calls `stop` before the loop's objects go away.
  ~EventLoop() { stop(); }
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  asio::io_context& io() { return io_; }
  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  template <typename F>
  void post(F f) {
    asio::post(io_, std::move(f));
  }

  // Runs `f` on the loop and returns its result (or rethrows its exception); runs it at once
  // when called on the loop.
  template <typename F>
  auto run(F f) -> decltype(f()) {
    if (onLoopThread()) return f();
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  // Lets the loop finish and joins its thread; handlers not yet run are dropped.
  void stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    thread_.join();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace tavrel::localapi
