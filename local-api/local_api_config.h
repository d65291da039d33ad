// `LocalAPIConfig`: the socket settings shared by the local socket's client and the app's
// server.
//
//   user                       socketURL                maxFrameBytes  idleTimeout  cap
//   tavrel-mcp                 --socket, else default   8,000,000      300 s        64
//   tavrel's app commands      --socket, else default   8,000,000      the call's   64
//   the app's server           the app's configuration
//
// The client does not use the connection cap.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel::localapi {

struct LocalAPIConfig {
  // The socket file: the one to connect to (client) or to create (server).
  std::string socketPath;
  // The longest line accepted, in bytes without its line feed: replies for the client,
  // requests for the server.
  size_t maxFrameBytes;
  // Seconds. Client: the limit on each blocking connect, send or receive of one call (0: no
  // limit). Server: how long a connection may stay silent before it is closed (0 or less:
  // never).
  double idleTimeout;
  // Server: the most connections open at once. Not used by the client.
  int maxConnections;

  // "tavrel.sock" in the support directory ($TAVREL_SUPPORT_DIR, else the user's
  // "Library/Application Support/Tavrel"), read each time it is asked.
  static std::string defaultSocketPath();
};

}  // namespace tavrel::localapi
