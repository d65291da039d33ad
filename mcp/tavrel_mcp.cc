// The serving loop. The main thread reads standard input and hands each request line to a
// pool of workers (at most `maxRequestsInFlight` requests at once; the reader waits for a
// free one; idle workers are reused); two timer
// threads check every 5 s whether the app is back (then announce the changed tool list) and
// poll the task-list subscription every 3 s. Every line written to standard output goes out
// whole under one lock and is flushed at once; replies are written in the order their
// handling finishes.
#include "mcp/tavrel_mcp.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "local-api/local_api_client.h"
#include "local-api/mcp_bridge.h"
#include "local-api/mcp_setup.h"
#include "local-api/wire.h"
#include "local-api/worker_pool.h"
#include "mcp/input_lines.h"
#include "platform/files.h"

namespace tavrel::mcp::TavrelMCP {
namespace {

// Writes all bytes to a descriptor; gives up quietly when the reader is gone.
void diagnostic(const std::string& text) {
  platform::writeAll(STDERR_FILENO, "tavrel-mcp: " + text + "\n");
}

// Every writer of standard output takes this lock.
class OutputLock {
 public:
  void writeLine(const std::string& line) {
    std::lock_guard guard(lock_);
    platform::writeAll(STDOUT_FILENO, line + "\n");
  }

 private:
  std::mutex lock_;
};

// A thread that runs `tick` every `period` until stopped.
class Timer {
 public:
  Timer(std::chrono::seconds period, std::function<void()> tick)
      : thread_([this, period, tick = std::move(tick)] {
          std::unique_lock lock(mutex_);
          while (!stopped_) {
            if (wake_.wait_for(lock, period, [this] { return stopped_; })) break;
            lock.unlock();
            tick();
            lock.lock();
          }
        }) {}
  // Asks the thread to stop; does not wait for a tick in progress.
  void cancel() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
  }
  // The process ends without waiting for the timers to wind down.
  void detach() { thread_.detach(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

// Counts requests in flight; the reader waits while the limit is reached.
class InFlight {
 public:
  void acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ < maxRequestsInFlight; });
    ++count_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      --count_;
    }
    changed_.notify_all();
  }
  void waitForNone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace

const std::string& version() {
  static const std::string text = localapi::TavrelLocalAPIModule::version;
  return text;
}

Outcome parse(const std::vector<std::string>& arguments) {
  Arguments parsed{localapi::LocalAPIConfig::defaultSocketPath(), false};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--socket") {
      if (i + 1 >= arguments.size()) return BadUsage{"--socket needs a path"};
      std::string path = arguments[++i];
      std::error_code ec;
      if (!path.empty() && path[0] != '/') {
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute.lexically_normal().string();
      }
      parsed.socketPath = path;
    } else if (a == "--allow-control") {
      parsed.allowControl = true;
    } else if (a == "--version") {
      platform::writeAll(STDOUT_FILENO, version() + "\n");
      return Printed{};
    } else if (a == "--help" || a == "-h") {
      platform::writeAll(STDOUT_FILENO, localapi::MCPSetup::help(version()) + "\n");
      return Printed{};
    } else {
      return BadUsage{"unknown option '" + a + "'"};
    }
  }
  return parsed;
}

void serve(const Arguments& arguments) {
  auto client = std::make_shared<localapi::LocalAPIClient>(
      localapi::LocalAPIConfig{arguments.socketPath, maxLineBytes, 300, 64});
  auto bridge = std::make_shared<localapi::MCPBridge>(
      client, localapi::MCPBridge::Options{"tavrel", version(), arguments.allowControl, true},
      diagnostic);
  diagnostic("connected to " + arguments.socketPath);
  auto output = std::make_shared<OutputLock>();

  // The timers share the bridge and the output lock with the loop; they outlive `serve` when
  // a tick is still waiting for the app at the end.
  auto recovery = new Timer(std::chrono::seconds(5), [bridge, output] {
    if (bridge->checkRecovered()) output->writeLine(localapi::MCPBridge::listChangedNotification);
  });
  auto polling =
      new Timer(std::chrono::seconds(localapi::MCPBridge::listPollSeconds), [bridge, output] {
        if (auto note = bridge->pollSubscription()) output->writeLine(*note);
      });

  InFlight inFlight;
  localapi::WorkerPool workers;
  auto handle = [&](std::string line) {
    inFlight.acquire();
    workers.submit([&inFlight, bridge, output, line = std::move(line)] {
      if (std::optional<std::string> reply = bridge->handle(line)) output->writeLine(*reply);
      inFlight.release();
    });
  };
  const std::string oversize =
      localapi::JSONRPCResponse::error(localapi::ToolJSON(), localapi::RPCError::frameTooLong,
                                       localapi::frameTooLongMessage(maxLineBytes));
  auto consume = [&](std::vector<InputLines::Item> items) {
    for (InputLines::Item& item : items) {
      if (item.kind == InputLines::Item::Kind::oversize) {
        output->writeLine(oversize.substr(0, oversize.size() - 1));
      } else {
        handle(std::move(item.line));
      }
    }
  };

  InputLines lines(maxLineBytes);
  std::vector<char> buffer(65536);
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    consume(lines.feed(buffer.data(), static_cast<size_t>(n)));
  }
  consume(lines.finish());
  inFlight.waitForNone();
  recovery->cancel();
  polling->cancel();
  recovery->detach();
  polling->detach();
}

int main(const std::vector<std::string>& arguments) {
  Outcome outcome = parse(arguments);
  if (auto* bad = std::get_if<BadUsage>(&outcome)) {
    diagnostic(bad->message);
    diagnostic("Try 'tavrel-mcp --help'.");
    return 2;
  }
  if (std::holds_alternative<Printed>(outcome)) return 0;
  serve(std::get<Arguments>(outcome));
  return 0;
}

}  // namespace tavrel::mcp::TavrelMCP
