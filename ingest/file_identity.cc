#include "ingest/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::ingest {

std::optional<AgentFileIdentity> AgentFileIdentity::of(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  int rc = ::fstat(fd, &st);
  ::close(fd);  // a close error changes nothing about what was read
  if (rc != 0) return std::nullopt;
  AgentFileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
  id.ctimeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return id;
}

}  // namespace tavrel::ingest
