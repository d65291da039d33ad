// The transport of every client call of the app's local socket: connect to the socket file,
// write one request line, read one reply line, close. Every wait (connect, each send, each
// receive) is bounded by the time-out; the exchange blocks the calling thread and keeps
// nothing between calls.
//
// Errors (all `LocalAPIError`):
//   path over 103 bytes                  protocolError "socket path is N bytes, the limit is
//                                        103: <path>"
//   connect: no file, not a folder       notRunning
//   connect: refused                     connectionRefused
//   connect/send/receive time-out        timeout
//   send: broken pipe, reset; receive:   protocolError "the server closed the connection
//   end of file before any byte          without answering"
//   reply line over the limit            protocolError "response exceeds maxFrameBytes"
//   any other system error               protocolError "<strerror> (errno N)"
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>

namespace tavrel::localapi {

namespace UnixSocketAddress {
// The longest socket path in bytes.
inline constexpr size_t maxPathBytes = 103;
// The address of a socket file. Throws `LocalAPIError::protocolError` for a path over
// `maxPathBytes` bytes.
sockaddr_un make(const std::string& path);
}  // namespace UnixSocketAddress

namespace BlockingSocketClient {

// Sends `request` (a whole line, line feed included) and returns the reply line without its
// line feed. `timeout` in seconds, finite and not negative; 0 sets no limit. A reply that
// ends without a line feed is accepted; bytes after the first line feed are dropped.
std::string roundTrip(const std::string& request, const std::string& socketPath,
                      size_t maxFrameBytes, double timeout);

// Reads one line from a blocking descriptor, without its line feed (see roundTrip).
std::string readLine(int fd, size_t maxFrameBytes);

}  // namespace BlockingSocketClient

}  // namespace tavrel::localapi
