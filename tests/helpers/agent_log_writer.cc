// tavrel-test-agent-log-writer: a process that appends Claude Code user records to a session
// log the way an agent does, so that tests can read a log while it grows.
//
//   tavrel-test-agent-log-writer <log> <count> [<gate>]
//       Appends records 0 .. count-1 (uuid "w<i>", prompt "prompt <i>", session "live",
//       times from 2025-06-01T10:00:00Z on), each in two writes with a pause between them,
//       so that a reader meets lines without their line feed. With a gate, it stops after the
//       first half of the middle record, creates "<gate>.waiting" and goes on once <gate>
//       exists (at most 60 s), so a reader is sure to meet that half line. Prints "done" at
//       the end.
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
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: tavrel-test-agent-log-writer <log> <count> [<gate>]\n";
    return 2;
  }
  const std::string gate = argc == 4 ? argv[3] : "";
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
    if (!gate.empty() && i == count / 2) {
      int waiting = ::open((gate + ".waiting").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (waiting < 0) return 1;
      ::close(waiting);
      for (int waited = 0; ::access(gate.c_str(), F_OK) != 0; ++waited) {
        if (waited == 60'000) {
          std::cout << "failed: the gate never opened" << std::endl;
          return 1;
        }
        ::usleep(1000);
      }
    }
    ::usleep(500);
    if (!writeAllBytes(fd, line.substr(half))) return 1;
  }
  ::close(fd);
  std::cout << "done" << std::endl;
  return 0;
}
