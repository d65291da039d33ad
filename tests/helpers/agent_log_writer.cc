// tavrel-test-agent-log-writer: a process that appends Claude Code user records to a session
// log the way an agent does, so that tests can read a log while it grows.
//
//   tavrel-test-agent-log-writer <log> <count>
//       Appends records 0 .. count-1 (uuid "w<i>", prompt "prompt <i>", session "live",
//       times from 2025-06-01T10:00:00Z on), each in two writes with a pause between them,
//       so that a reader meets lines without their line feed. Prints "done" at the end.
//
// A failure prints "failed: <reason>" and exits 1; bad arguments exit 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

bool writeAllBytes(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavrel-test-agent-log-writer <log> <count>\n";
    return 2;
  }
  int count = std::atoi(argv[2]);
  int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cout << "failed: " << std::strerror(errno) << std::endl;
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2025-06-01T10:%02d:%02dZ", (i / 60) % 60, i % 60);
    std::string line = std::string(R"({"type":"user","sessionId":"live","timestamp":")") + time +
                       R"(","cwd":"/w/live","uuid":"w)" + std::to_string(i) +
                       R"(","message":{"role":"user","content":"prompt )" + std::to_string(i) +
                       "\"}}\n";
    size_t half = line.size() / 2;
    if (!writeAllBytes(fd, line.substr(0, half))) return 1;
    ::usleep(500);
    if (!writeAllBytes(fd, line.substr(half))) return 1;
  }
  ::close(fd);
  std::cout << "done" << std::endl;
  return 0;
}
