#include "ingest/erase/run_erase_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tavrel::ingest {

namespace {

[[noreturn]] void failIO(int error) { throw RunEraseError::io(static_cast<int32_t>(error)); }

int flagsFor(RunEraseIO::Open how) {
  constexpr int common = O_NOFOLLOW | O_CLOEXEC;
  switch (how) {
    case RunEraseIO::Open::directory:
      return common | O_RDONLY | O_DIRECTORY;
    case RunEraseIO::Open::read:
      return common | O_RDONLY | O_NONBLOCK;
    case RunEraseIO::Open::write:
      return common | O_RDWR | O_NONBLOCK;
    case RunEraseIO::Open::lock:
      return common | O_RDWR | O_NONBLOCK | O_CREAT;
    case RunEraseIO::Open::staging:
      return common | O_RDWR | O_NONBLOCK | O_CREAT | O_EXCL;
  }
  return common | O_RDONLY;
}

}  // namespace

RunEraseFD::~RunEraseFD() {
  if (value_ >= 0) ::close(value_);
}

RunEraseFD& RunEraseFD::operator=(RunEraseFD&& other) noexcept {
  if (this != &other) {
    if (value_ >= 0) ::close(value_);
    value_ = other.value_;
    other.value_ = -1;
  }
  return *this;
}

std::string RunEraseCheckpoint::name() const {
  switch (kind) {
    case Kind::afterChunk:
      return "afterChunk(" + std::to_string(chunk) + ")";
    case Kind::afterTempSync:
      return "afterTempSync";
    case Kind::beforePublishDirectorySync:
      return "beforePublishDirectorySync";
    case Kind::beforeReplayDurability:
      return "beforeReplayDurability";
    case Kind::afterReplayDurability:
      return "afterReplayDurability";
  }
  return "";
}

namespace RunEraseIO {

std::optional<RunEraseFD> openIfExists(const RunEraseFD& parent, const char* name, Open how) {
  int fd = ::openat(parent.value(), name, flagsFor(how), 0600);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failIO(errno);
  }
  return RunEraseFD(fd);
}

RunEraseFD open(const RunEraseFD& parent, const char* name, Open how) {
  int fd = ::openat(parent.value(), name, flagsFor(how), 0600);
  if (fd < 0) failIO(errno);
  return RunEraseFD(fd);
}

struct stat status(const RunEraseFD& fd) {
  struct stat st {};
  if (::fstat(fd.value(), &st) != 0) failIO(errno);
  return st;
}

RunEraseIdentity identity(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

RunEraseFD root(const std::string& path) {
  // Every component is checked before anything is opened: "/" alone, "//", a trailing "/",
  // "." and ".." are refused, as is a path of more than 128 components.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    throw RunEraseError::invalidInput();
  }
  std::vector<std::string> components;
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    components.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (components.size() > 128) throw RunEraseError::invalidInput();
  for (const std::string& c : components) {
    if (c.empty() || c == "." || c == "..") throw RunEraseError::invalidInput();
  }
  int first = ::open("/", flagsFor(Open::directory));
  if (first < 0) failIO(errno);
  RunEraseFD current(first);
  for (const std::string& c : components) {
    // A link among the components fails the no-follow open here.
    current = open(current, c.c_str(), Open::directory);
  }
  struct stat st = status(current);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    throw RunEraseError::changedFile();
  }
  return current;
}

RunEraseFD directory(const RunEraseFD& parent, const char* name, bool privateMode) {
  RunEraseFD fd = open(parent, name, Open::directory);
  struct stat st = status(fd);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (privateMode && (st.st_mode & 07777) != 0700)) {
    throw RunEraseError::changedFile();
  }
  return fd;
}

struct stat regular(const RunEraseFD& fd) {
  struct stat st = status(fd);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_size < 0 ||
      (st.st_mode & 07777) != 0600) {
    throw RunEraseError::changedFile();
  }
  return st;
}

std::vector<uint8_t> read(const RunEraseFD& fd, int64_t length, int64_t limit) {
  std::vector<uint8_t> buffer;
  readInto(fd, length, limit, buffer);
  return buffer;
}

void readInto(const RunEraseFD& fd, int64_t length, int64_t limit, std::vector<uint8_t>& buffer) {
  if (length < 0 || length > limit) throw RunEraseError::limit();
  buffer.resize(static_cast<size_t>(length));
  size_t filled = 0;
  while (filled < buffer.size()) {
    size_t want = buffer.size() - filled;
    ssize_t n = ::pread(fd.value(), buffer.data() + filled, want, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      failIO(errno);
    }
    // The file shrank (or grew) underneath.
    if (n == 0 || static_cast<size_t>(n) > want) throw RunEraseError::changedFile();
    filled += static_cast<size_t>(n);
  }
}

std::vector<std::string> names(const RunEraseFD& fd, int64_t limit) {
  int copy = ::dup(fd.value());
  if (copy < 0) failIO(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int error = errno;
    ::close(copy);
    failIO(error);
  }
  std::vector<std::string> out;
  int error = 0;
  bool overLimit = false;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (static_cast<int64_t>(out.size()) >= limit) {
      overLimit = true;
      break;
    }
    out.push_back(std::move(name));
  }
  ::closedir(dir);
  if (overLimit) throw RunEraseError::limit();
  if (error != 0) failIO(error);
  return out;
}

void write(const RunEraseFD& fd, std::span<const uint8_t> bytes, int64_t offset) {
  if (offset < 0 ||
      static_cast<uint64_t>(bytes.size()) > static_cast<uint64_t>(INT64_MAX - offset)) {
    throw RunEraseError::invalidPlan();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    size_t want = bytes.size() - done;
    ssize_t n = ::pwrite(fd.value(), bytes.data() + done, want,
                         static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      failIO(errno);
    }
    if (n == 0 || static_cast<size_t>(n) > want) failIO(EIO);
    done += static_cast<size_t>(n);
  }
}

void sync(const RunEraseFD& fd) {
  while (::fsync(fd.value()) != 0) {
    if (errno != EINTR) failIO(errno);
  }
}

}  // namespace RunEraseIO

}  // namespace tavrel::ingest
