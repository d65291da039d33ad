#include "tests/e2e/live_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/files.h"

extern char** environ;

namespace tavrel::e2e {

LiveProcess::LiveProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const auto& e : extraEnv) env.push_back(e);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    std::vector<char*> args, envp;
    for (auto a : argv) args.push_back(strdup(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outReader_ = std::thread([this, fd = out[0]] {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
          lines_.push_back(std::move(partial_));
          partial_.clear();
        } else {
          partial_ += buf[i];
        }
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    outClosed_ = true;
    changed_.notify_all();
  });
  errReader_ = std::thread([this, fd = err[0]] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      err_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
  });
}

LiveProcess::~LiveProcess() {
  closeInput();
  if (waitExit(std::chrono::seconds(10)) < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  outReader_.join();
  errReader_.join();
}

void LiveProcess::write(const std::string& bytes) { platform::writeAll(in_, bytes); }

void LiveProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<std::string> LiveProcess::nextLine(std::chrono::milliseconds timeout) {
  return waitFor([](const std::string&) { return true; }, timeout);
}

std::optional<std::string> LiveProcess::waitFor(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (consumed_ < lines_.size()) {
      const std::string& line = lines_[consumed_++];
      if (match(line)) return line;
    }
    if (outClosed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        consumed_ == lines_.size()) {
      return std::nullopt;
    }
  }
}

std::vector<std::string> LiveProcess::allLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string LiveProcess::errorOutput() const {
  std::lock_guard lock(mutex_);
  return err_;
}

int LiveProcess::waitExit(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tavrel::e2e
