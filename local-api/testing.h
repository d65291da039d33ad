// Helpers shared by the local API's unit tests: a scripted tool catalogue, a fresh folder
// for socket files, raw socket clients and a one-shot raw server.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tools/tool_registry_interface.h"

namespace tavrel::localapi::testing {

inline tools::ToolDefinition definition(std::string name, tools::ToolKind kind,
                                        std::optional<std::string> mcp = std::nullopt) {
  tools::ToolDefinition d;
  d.name = std::move(name);
  d.description = "plain " + d.name;
  d.mcpDescription = std::move(mcp);
  d.inputSchema = tools::object({{"type", "object"}});
  d.kind = kind;
  return d;
}

// A catalogue whose calls answer from `answer` (default: success with the arguments as
// payload) and are recorded.
class FakeRegistry : public tools::ToolRegistryInterface {
 public:
  std::vector<tools::ToolDefinition> defs;
  std::function<tools::ToolResult(const tools::ToolCallRequest&, const tools::ToolContext&)> answer;

  std::vector<tools::ToolDefinition> definitions() const override { return defs; }
  tools::ToolResult invoke(const tools::ToolCallRequest& request,
                           const tools::ToolContext& context) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      contexts_.push_back(context);
    }
    if (answer) return answer(request, context);
    return tools::ToolResult::success(request.arguments, "ok");
  }
  std::vector<tools::ToolCallRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<tools::ToolContext> contexts() const {
    std::lock_guard lock(mutex_);
    return contexts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<tools::ToolCallRequest> requests_;
  std::vector<tools::ToolContext> contexts_;
};

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/localapi-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A connected raw client; -1 when connecting fails.
inline int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

using platform::sendAll;

// Reads until `lines` line feeds arrived, the peer closed, or `timeoutMs` passed.
inline std::string readLines(int fd, int lines, int timeoutMs = 5000) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int seen = 0;
  while (seen < lines) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// True when the peer closed (end of file or reset) within `timeoutMs`, with no byte sent.
inline bool closedWithoutAByte(int fd, int timeoutMs = 5000) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace tavrel::localapi::testing
