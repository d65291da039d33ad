// `LocalAPIServer`: the app's end of the local socket "tavrel.sock".
//
// It listens on a Unix-domain socket (created with mode 0600), admits each connecting
// process through, in order, the connection cap, the same-user check, peer identification
// (peer_identity.h) and the consent decision (consent.h), reads its newline-framed JSON-RPC
// requests one at a time, answers each through `RequestDispatcher`, and drops a connection
// as soon as its consent is withdrawn. A refused peer is never answered: its socket is
// closed.
//
//   LocalAPIServer server({path, 8'000'000, 300, 64}, registry,
//                         std::make_shared<SameUserConsent>(), nullptr, statusProvider);
//   server.start();
//   ...
//   server.stop();
//
// Threads: one event-loop thread does every socket operation, timer and state change (the
// server's serial executor); blocking work (consent decisions, requests) runs on a worker
// pool and hands its result back to the loop. Connections are served concurrently; the lines
// of one connection strictly in order. Every public operation is thread-safe and waits for
// the loop to carry it out. The destructor stops the server and waits for work in flight.
//
// Logging (category "localapi.server" and "localapi.accept"): "refusing connections: N
// already open" once per stretch at capacity (error level); "accept failed out of file
// descriptors (errno N)" (error level); the rest at debug level.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local-api/consent.h"
#include "local-api/local_api_config.h"
#include "local-api/local_api_dispatch.h"
#include "local-api/peer_identity.h"

namespace tavrel::localapi {

// One answered request, for the trace observer.
struct LocalAPITrace {
  PeerInfo peer;
  std::string method;
  std::optional<std::string> tool;
  std::optional<bool> ok;
  // Duration in milliseconds; the response's length in bytes (line feed included); the start
  // in milliseconds since 1970.
  int64_t ms = 0;
  int64_t bytes = 0;
  int64_t at = 0;

  bool operator==(const LocalAPITrace&) const = default;
};

class LocalAPIServer {
 public:
  // Accepts one connection on a listening descriptor: (new descriptor, 0) or (-1, errno).
  using AcceptFunction = std::function<std::pair<int, int>(int listeningFD)>;
  using TraceObserver = std::function<void(const LocalAPITrace&)>;

  LocalAPIServer(LocalAPIConfig config, std::shared_ptr<tools::ToolRegistryInterface> registry,
                 std::shared_ptr<ConsentPolicy> consent,
                 std::shared_ptr<ControlConfirmationPolicy> controlConfirmation,
                 StatusProvider status);
  ~LocalAPIServer();
  LocalAPIServer(const LocalAPIServer&) = delete;
  LocalAPIServer& operator=(const LocalAPIServer&) = delete;

  // Starts listening; does nothing when already listening. Throws `LocalAPIError` (path too
  // long, another process serving the path, a file at the path that is not a socket, socket
  // errors) and leaves the server stopped.
  void start();
  // Stops listening, closes every connection, cancels every pending consent decision and
  // removes the socket file.
  void stop();
  bool isRunning() const;
  // The peers being served (not those waiting for consent), in order of admission.
  std::vector<PeerInfo> connectedPeers() const;
  // Installs (or, with an empty function, removes) the observer of answered requests. It is
  // called on the event-loop thread and must return promptly.
  void setTraceObserver(TraceObserver observer);
  // Withdraws consent from one client (by executable path) or, with none, from every client.
  void invalidateConsent(const std::optional<std::string>& executablePath);

  // Testing: the accept function and the pause after running out of descriptors (seconds);
  // the mode of the socket file (tests that connect as another user relax it). Before start.
  void setAcceptFunctionForTesting(AcceptFunction accept, double descriptorPause);
  void setSocketModeForTesting(mode_t mode);

  // The default accept: accept4 with close-on-exec.
  static std::pair<int, int> systemAccept(int listeningFD);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavrel::localapi
