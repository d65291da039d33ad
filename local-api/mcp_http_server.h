// `MCPHTTPServer`: the MCP bridge offered to local MCP clients as HTTP on 127.0.0.1.
//
// Each connection carries one request: a POST whose body is one MCP message, answered with
// the bridge's reply as the body (200), or 202 with an empty body for a notification. No
// paths, no streaming, no keep-alive; a bearer token on every request; any request with an
// Origin header is refused, so that web pages in a browser cannot reach it.
//
// Refusals (status, body {"error":"<word>"}), checked on the head before any body is read:
//   Origin header                              403 browser_origin
//   a method other than POST                   405 bad_method
//   no Content-Length, or one not a number     400 malformed
//   Content-Length over maxBodyBytes           413 too_large
//   no "Authorization: Bearer <token>"         401 no_token
//   another token                              401 bad_token
// A head that never completes or is not UTF-8, a body that is not UTF-8, and a body shorter
// than its Content-Length when the peer stops all get 400 malformed. Only the announced
// Content-Length bytes reach the bridge.
//
// Because every local account reaches the port, the server also caps open connections
// (excess connections are closed at once, logged once per stretch at capacity) and closes a
// connection whose request has not fully arrived within `requestTimeout` seconds.
//
// Log lines carry the refusal word or the port, never the token or any request content.
// Thread-safe; one event-loop thread does the I/O, a worker pool runs the bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "local-api/mcp_bridge.h"

namespace tavrel::localapi {

class MCPHTTPServer {
 public:
  struct Configuration {
    // 0: any free port.
    uint16_t port = 0;
    std::string token;
    // The largest accepted body in bytes, and the bound on a request's head.
    int64_t maxBodyBytes = 1 << 20;
    int maxConnections = 64;
    double requestTimeout = 10;
  };
  using Log = std::function<void(const std::string&)>;

  MCPHTTPServer(Configuration configuration, std::shared_ptr<MCPBridge> bridge, Log log);
  ~MCPHTTPServer();
  MCPHTTPServer(const MCPHTTPServer&) = delete;
  MCPHTTPServer& operator=(const MCPHTTPServer&) = delete;

  // Starts listening on 127.0.0.1; does nothing while listening. Throws `LocalAPIError` when
  // the port cannot be bound.
  void start();
  // Stops listening and closes every connection; never fails.
  void stop();
  // The bound port, or none while stopped.
  std::optional<uint16_t> boundPort() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavrel::localapi
