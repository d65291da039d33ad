#include "platform/process_info.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace tavrel::platform {
namespace {

std::optional<std::string> readProcFile(int32_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<PeerCredentials> peerCredentials(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return std::nullopt;
  }
  if (cred.pid <= 0) return std::nullopt;
  return PeerCredentials{static_cast<int32_t>(cred.pid), static_cast<uint32_t>(cred.uid)};
}

std::optional<std::string> executablePath(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 1) return std::nullopt;
  return repairedUTF8(std::string_view(buffer, static_cast<size_t>(n)));
}

std::optional<int32_t> parentProcess(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> stat = readProcFile(pid, "stat");
  if (!stat) return std::nullopt;
  // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and parentheses, so the
  // fields are read after the last ")".
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const char* p = stat->c_str() + close + 1;
  while (*p == ' ') ++p;
  while (*p && *p != ' ') ++p;  // state
  char* end = nullptr;
  errno = 0;
  long parent = std::strtol(p, &end, 10);
  if (end == p || errno != 0 || parent <= 0 || parent > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(parent);
}

std::optional<std::vector<std::string>> processArguments(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> bytes = readProcFile(pid, "cmdline");
  if (!bytes || bytes->empty()) return std::nullopt;
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes->size()) {
    size_t end = bytes->find('\0', start);
    if (end == std::string::npos) end = bytes->size();
    out.push_back(repairedUTF8(std::string_view(*bytes).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> runningApplicationBundleID(int32_t) { return std::nullopt; }

}  // namespace tavrel::platform
