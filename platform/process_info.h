// What the system tells about another process: the credentials of the peer of a Unix
// socket, a process's executable path, parent and argument vector, and the bundle
// identifier of a running application. Read from the kernel (`SO_PEERCRED` and /proc);
// every function gives none when the system will not say.
//
// This platform has no window system's list of running applications, so
// `runningApplicationBundleID` always gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

struct PeerCredentials {
  int32_t pid = 0;
  uint32_t uid = 0;
};

// The process id and user id of the process at the other end of a connected Unix socket.
std::optional<PeerCredentials> peerCredentials(int fd);
// The executable path of a process (the target of /proc/<pid>/exe), UTF-8 with bad bytes
// replaced; none when it cannot be read.
std::optional<std::string> executablePath(int32_t pid);
// The parent process id (from /proc/<pid>/stat, after the last ")"); none when unreadable
// or not positive.
std::optional<int32_t> parentProcess(int32_t pid);
// The argument vector (/proc/<pid>/cmdline); the first element is the program's name as
// started. None when unreadable or empty.
std::optional<std::vector<std::string>> processArguments(int32_t pid);
// The bundle identifier of the running application with that process id.
std::optional<std::string> runningApplicationBundleID(int32_t pid);

// What the kernel's process table holds of one process: its own id, its parent's and when
// it started.
struct ProcessRecord {
  int32_t pid = 0;
  int32_t parent = 0;
  // Milliseconds since 1970: the boot time plus the start's clock ticks after boot.
  int64_t startedAt = 0;
};

// The record of `pid` from /proc/<pid>/stat and the boot time of /proc/stat; none when
// either cannot be read.
std::optional<ProcessRecord> processRecord(int32_t pid);

// Whether an executable path names an AI coding agent: its lower-cased last "/"-separated
// piece (the whole lower-cased path when there is none) is one of the agents' executable
// names, or the lower-cased path holds a piece of an agent's install path.
bool isAgentExecutable(std::string_view path);
// The index of the first path of `ancestors` (nearest first) that names an agent; none when
// none does.
std::optional<size_t> nearestAgent(const std::vector<std::string>& ancestors);

// The chain of processes above a process, nearest first: its parent, grandparent and so on,
// at most 24 of them, never the system's first process. A process that cannot be read ends
// the chain quietly with what was gathered.
//
//   auto chain = ProcessAncestry::entries(::getpid());
//   if (auto agent = ProcessAncestry::agent(chain)) sender = agent->path;
namespace ProcessAncestry {

struct Entry {
  int32_t pid = 0;
  // The executable's absolute path, UTF-8 with bad bytes replaced.
  std::string path;
  // Milliseconds since 1970.
  int64_t startedAt = 0;

  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(int32_t from);
std::vector<std::string> executablePaths(int32_t from);
// The entry that `nearestAgent` picks from the entries' paths.
std::optional<Entry> agent(const std::vector<Entry>& entries);

}  // namespace ProcessAncestry

}  // namespace tavrel::platform
