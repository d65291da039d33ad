// A program started with pipes for standard input, output and error, talked to line by line
// while it runs: the app host stand-in, `tavrel-mcp` under an agent's hand.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::e2e {

class LiveProcess {
 public:
  LiveProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  // Closes standard input, waits for the process (killing it after 10 s).
  ~LiveProcess();
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  void write(const std::string& bytes);
  void closeInput();
  // The next line of standard output (without its line feed), or none after `timeout`.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The first line so far or arriving within `timeout` that satisfies `match` (lines before
  // it are consumed).
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& match,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<std::string> waitForPrefix(
      const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
  }
  // Every output line so far (consumed or not).
  std::vector<std::string> allLines() const;
  std::string errorOutput() const;
  // Waits for the exit (closing nothing) and returns the status, or -1 after `timeout`.
  int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::thread outReader_, errReader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  size_t consumed_ = 0;
  std::string partial_;
  std::string err_;
  bool outClosed_ = false;
  std::optional<int> status_;
};

}  // namespace tavrel::e2e
