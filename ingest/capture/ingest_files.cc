// Run folders and run files through POSIX descriptors. Every open is non-blocking and
// followed by fstat on the descriptor, so the type check and the size describe the very
// file that is read, whatever replaces the name afterwards.
#include "ingest/capture/ingest_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine-core/py_str.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest::IngestFiles {

namespace {

IngestError unreadableErrno(const std::string& path, int error) {
  return IngestError::unreadable(path, std::strerror(error));
}

constexpr int64_t kFirstLineChunk = 16384;

}  // namespace

RegularFile::RegularFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw unreadableErrno(path, errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    int error = errno;
    ::close(fd_);
    throw unreadableErrno(path, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw IngestError::unreadable(path, std::string(notRegularFile));
  }
  size_ = static_cast<int64_t>(st.st_size);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);  // a close error changes nothing about what was read
}

std::string RegularFile::readAt(int64_t offset, int64_t count) const {
  return IngestFiles::readAt(fd_, path_, offset, count);
}

std::string readAt(int fd, const std::string& path, int64_t offset, int64_t count) {
  std::string out;
  if (count < 1 || offset < 0) return out;
  out.resize(static_cast<size_t>(count));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got,
                        static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw unreadableErrno(path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

std::string lastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t size(const std::string& path) {
  RegularFile file(path);
  off_t end = ::lseek(file.fd(), 0, SEEK_END);
  if (end < 0) throw unreadableErrno(path, errno);
  return static_cast<int64_t>(end);
}

std::string trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string relative(std::string_view path, std::string_view root) {
  if (path == root) return ".";
  std::string prefix(root);
  if (root != "/") prefix += '/';
  if (prefix.size() < path.size() && path.substr(0, prefix.size()) == prefix) {
    return engine::PyStr(path.substr(prefix.size())).string();
  }
  return std::string(path);
}

std::vector<std::string> subdirectories(const std::string& root, bool optimized) {
  DIR* dir = ::opendir(root.c_str());
  if (!dir) throw unreadableErrno(root, errno);
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) throw unreadableErrno(root, error);

  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string path = root + "/" + name;
    bool isDirectory = false;
    if (optimized) {
      struct stat st;
      isDirectory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      // Opening the entry as a folder answers the same question another way.
      int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        isDirectory = true;
        ::close(fd);
      } else if (errno == EACCES) {
        struct stat st;
        isDirectory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
    }
    if (isDirectory) out.push_back(std::move(path));
  }
  std::stable_sort(out.begin(), out.end());  // std::string compares bytes as unsigned
  return out;
}

std::string read(const std::string& path, int64_t offset, int64_t count) {
  if (count < 1) return {};
  RegularFile file(path);
  return file.readAt(offset, count);
}

std::string firstLine(const std::string& path) {
  RegularFile file(path);
  std::string out;
  int64_t offset = 0;
  for (;;) {
    std::string chunk = file.readAt(offset, kFirstLineChunk);
    if (chunk.empty()) return out;
    size_t lf = chunk.find('\n');
    if (lf != std::string::npos) {
      out.append(chunk, 0, lf + 1);
      return out;
    }
    out += chunk;
    offset += static_cast<int64_t>(chunk.size());
  }
}

std::vector<std::string_view> pythonLines(std::string_view buffer) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t lf = buffer.find('\n', start);
    size_t end = lf == std::string_view::npos ? buffer.size() : lf + 1;
    lines.push_back(buffer.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace tavrel::ingest::IngestFiles
