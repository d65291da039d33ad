#include "local-api/blocking_socket_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "local-api/local_api_errors.h"
#include "platform/files.h"

namespace tavrel::localapi {
namespace {

constexpr size_t kReadChunkBytes = 65536;

LocalAPIError closedWithoutAnswer() {
  return LocalAPIError::protocolError("the server closed the connection without answering");
}

// Closes the descriptor on every path out of the exchange.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void setTimeouts(int fd, double seconds) {
  struct timeval tv {};
  double whole = std::floor(seconds);
  tv.tv_sec = static_cast<time_t>(whole);
  tv.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1'000'000.0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends the whole request; a time-out, a peer that has gone, or another failure of the
// socket, each as its error.
void sendRequest(int fd, const std::string& bytes) {
  const int e = platform::sendAll(fd, bytes);
  if (e == 0) return;
  if (e == EAGAIN || e == EWOULDBLOCK) throw LocalAPIError::timeout();
  if (e == EPIPE || e == ECONNRESET) throw closedWithoutAnswer();
  throw posixError(e);
}

}  // namespace

namespace UnixSocketAddress {

sockaddr_un make(const std::string& path) {
  if (path.size() > maxPathBytes) {
    throw LocalAPIError::protocolError("socket path is " + std::to_string(path.size()) +
                                       " bytes, the limit is " + std::to_string(maxPathBytes) +
                                       ": " + path);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace UnixSocketAddress

namespace BlockingSocketClient {

std::string readLine(int fd, size_t maxFrameBytes) {
  std::string line;
  // One buffer per thread, reused by every read of that thread's exchanges.
  thread_local std::vector<char> buffer(kReadChunkBytes);
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      const char* begin = buffer.data();
      const void* lf = std::memchr(begin, '\n', static_cast<size_t>(n));
      size_t take =
          lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : static_cast<size_t>(n);
      if (line.size() + take > maxFrameBytes) {
        throw LocalAPIError::protocolError("response exceeds maxFrameBytes");
      }
      line.append(begin, take);
      if (lf) return line;
      continue;
    }
    if (n == 0) {
      if (!line.empty()) return line;
      throw closedWithoutAnswer();
    }
    int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EWOULDBLOCK) throw LocalAPIError::timeout();
    if (e == ECONNRESET) {
      if (!line.empty()) return line;
      throw closedWithoutAnswer();
    }
    throw posixError(e);
  }
}

std::string roundTrip(const std::string& request, const std::string& socketPath,
                      size_t maxFrameBytes, double timeout) {
  sockaddr_un address = UnixSocketAddress::make(socketPath);
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw posixError(errno);
  setTimeouts(fd.get(), timeout);

  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) throw LocalAPIError::notRunning();
    if (e == ECONNREFUSED) throw LocalAPIError::connectionRefused();
    if (e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINPROGRESS) {
      throw LocalAPIError::timeout();
    }
    throw posixError(e);
  }
  sendRequest(fd.get(), request);
  return readLine(fd.get(), maxFrameBytes);
}

}  // namespace BlockingSocketClient

}  // namespace tavrel::localapi
