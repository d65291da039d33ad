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

}  // namespace tavrel::platform
