// The server's event loop. All state below lives on the loop thread; the worker pool runs
// consent decisions and requests and posts their results back to it.
//
// A connection goes: accepted and counted → identified → same user → waiting for consent
// (shared per process and path) → served → closed and released. Serving is a small state
// machine on the loop: received bytes become frames (LineBuffer); when no request is in
// flight, the next frame is taken, checked against the consent generation, dispatched on the
// pool, checked again, traced and written; only then is the next frame taken.
//
// Consent generations: `consentGeneration_` counts invalidations and stops. A connection
// remembers the generation it read before asking for consent and is admitted, and kept,
// only while that generation is not below the last invalidation that covers it.
#include "local-api/local_api_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>

#include "local-api/blocking_socket_client.h"
#include "local-api/event_loop.h"
#include "local-api/line_buffer.h"
#include "local-api/local_api_errors.h"
#include "local-api/worker_pool.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace tavrel::localapi {
namespace {

using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;

const platform::Logger& serverLog() {
  static const platform::Logger log("localapi.server");
  return log;
}

const platform::Logger& acceptLog() {
  static const platform::Logger log("localapi.accept");
  return log;
}

int64_t wallMs() { return platform::wallClock().nowMs(); }

// Opens the listening socket at `path` with the file's mode `mode`:
//  1. the address (a path over 103 bytes fails before anything on disk changes);
//  2. the parent folder, created when missing;
//  3. a file at the path: a socket that answers belongs to a live server (fail); a socket
//     that does not is stale and removed; anything else is left alone (fail);
//  4. a non-blocking socket whose mode is set before `bind`, so the file is created with it
//     (Linux takes a new socket file's mode from the socket), then checked;
//  5. listen.
int openListeningSocket(const std::string& path, int backlog, mode_t mode) {
  sockaddr_un address = UnixSocketAddress::make(path);
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      throw LocalAPIError::protocolError("cannot create the folder " + parent.string() + ": " +
                                         ec.message());
    }
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      throw LocalAPIError::protocolError(path + " exists and is not a socket; not replacing it");
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
      int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      ::close(probe);
      if (rc == 0) throw LocalAPIError::protocolError("another process is already serving " + path);
    }
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw posixError(errno);
  auto fail = [fd](int e) {
    ::close(fd);
    return posixError(e);
  };
  if (::fchmod(fd, mode) != 0) throw fail(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw fail(errno);
  }
  // The umask may have taken bits away; it cannot have added any.
  if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != mode) {
    if (::chmod(path.c_str(), mode) != 0) {
      int e = errno;
      ::unlink(path.c_str());
      throw fail(e);
    }
  }
  if (::listen(fd, backlog) != 0) {
    int e = errno;
    ::unlink(path.c_str());
    throw fail(e);
  }
  return fd;
}

}  // namespace

std::pair<int, int> LocalAPIServer::systemAccept(int listeningFD) {
  int fd = ::accept4(listeningFD, nullptr, nullptr, SOCK_CLOEXEC);
  return {fd, fd < 0 ? errno : 0};
}

struct LocalAPIServer::Impl : std::enable_shared_from_this<Impl> {
  struct Listener {
    Listener(asio::io_context& io, int fd, std::string path)
        : descriptor(io, fd), pauseTimer(io), path(std::move(path)) {}
    asio::posix::stream_descriptor descriptor;
    asio::steady_timer pauseTimer;
    std::string path;
    bool closed = false;
  };

  struct Connection {
    Connection(asio::io_context& io, size_t maxFrameBytes)
        : socket(io), timer(io), buffer(maxFrameBytes) {}
    int id = 0;
    PeerInfo peer;
    ConsentDecision decision;
    uint64_t generation = 0;
    Socket socket;
    asio::steady_timer timer;
    LineBuffer buffer;
    std::deque<LineBuffer::Frame> frames;
    Clock::time_point lastActivity = Clock::now();
    bool readEnded = false;
    bool stopped = false;
    bool busy = false;
    bool ended = false;
    std::function<void()> release;
  };

  struct PendingConsent {
    std::stop_source stop;
    bool done = false;
    std::vector<std::function<void(std::optional<ConsentDecision>)>> waiters;
  };

  Impl(LocalAPIConfig config, std::shared_ptr<tools::ToolRegistryInterface> registry,
       std::shared_ptr<ConsentPolicy> consent,
       std::shared_ptr<ControlConfirmationPolicy> confirmation, StatusProvider status)
      : config(std::move(config)),
        consent(std::move(consent)),
        dispatcher(std::move(registry), std::move(confirmation), std::move(status), wallMs),
        pool(std::make_unique<WorkerPool>()) {}

  template <typename F>
  auto onLoop(F f) -> decltype(f()) {
    return loop.run(std::move(f));
  }

  // Stops serving, waits for the work in flight, then ends the loop.
  void shutdown() {
    onLoop([this] { stop(); });
    pool.reset();
    loop.stop();
  }

  // ---- Start and stop --------------------------------------------------------------------

  void start() {
    if (listener) return;
    int fd = openListeningSocket(config.socketPath, 32, socketMode);
    listener = std::make_shared<Listener>(io, fd, config.socketPath);
    armAccept(listener);
    if (auto notifying = std::dynamic_pointer_cast<ChangeNotifyingConsentPolicy>(consent);
        notifying && !invalidationRegistered) {
      invalidationRegistered = true;
      std::weak_ptr<Impl> weak = weak_from_this();
      notifying->onInvalidation([weak](const std::optional<std::string>& path) {
        if (auto self = weak.lock()) {
          asio::post(self->io, [weak, path] {
            if (auto s = weak.lock()) s->invalidate(path);
          });
        }
      });
    }
    serverLog().debug("local API listening at " + config.socketPath);
  }

  void stop() {
    allClientsInvalidatedAt = ++consentGeneration;
    bool hadListener = listener != nullptr;
    if (listener) {
      listener->closed = true;
      listener->pauseTimer.cancel();
      std::error_code ec;
      listener->descriptor.close(ec);
      listener.reset();
    }
    auto open = connections;
    for (auto& [id, c] : open) stopChannel(c);
    connections.clear();
    liveConnections = 0;
    auto pending = std::move(pendingConsent);
    pendingConsent.clear();
    for (auto& [key, task] : pending) cancel(task);
    if (hadListener) ::unlink(config.socketPath.c_str());
    serverLog().debug("local API stopped");
  }

  // ---- Accepting --------------------------------------------------------------------------

  void armAccept(const std::shared_ptr<Listener>& l) {
    l->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                             [this, l](const std::error_code& ec) {
                               if (ec || l->closed) return;
                               acceptReady(l);
                             });
  }

  void acceptReady(const std::shared_ptr<Listener>& l) {
    for (;;) {
      auto [fd, error] = accept(l->descriptor.native_handle());
      if (fd >= 0) {
        accepted(fd);
        if (l->closed) return;
        continue;
      }
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == ENFILE || error == EMFILE) {
        acceptLog().error("accept failed out of file descriptors (errno " + std::to_string(error) +
                          ")");
        l->pauseTimer.expires_after(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(descriptorPause)));
        l->pauseTimer.async_wait([this, l](const std::error_code& ec) {
          if (!ec && !l->closed) armAccept(l);
        });
        return;
      }
      break;
    }
    armAccept(l);
  }

  void release() {
    liveConnections = std::max(liveConnections - 1, 0);
    if (liveConnections < config.maxConnections) loggedConnectionCeiling = false;
  }

  void accepted(int fd) {
    if (!listener) {
      ::close(fd);
      return;
    }
    if (liveConnections >= config.maxConnections) {
      if (!loggedConnectionCeiling) {
        loggedConnectionCeiling = true;
        serverLog().error("refusing connections: " + std::to_string(config.maxConnections) +
                          " already open");
      }
      ::close(fd);
      return;
    }
    ++liveConnections;
    auto released = std::make_shared<bool>(false);
    std::function<void()> releaseOnce = [this, released] {
      if (*released) return;
      *released = true;
      release();
    };
    auto refuse = [fd, releaseOnce] {
      ::close(fd);
      releaseOnce();
    };

    std::optional<PeerInfo> peer = PeerIdentity::read(fd);
    if (!peer) {
      serverLog().debug("rejected a peer whose credentials could not be read");
      refuse();
      return;
    }
    if (peer->uid != static_cast<uint32_t>(::getuid())) {
      serverLog().debug("rejected pid " + std::to_string(peer->pid) + " running as another uid");
      refuse();
      return;
    }

    uint64_t generation = consentGeneration;
    PeerKey key{peer->pid, peer->executablePath};
    std::shared_ptr<PendingConsent>& slot = pendingConsent[key];
    if (!slot) {
      slot = std::make_shared<PendingConsent>();
      std::weak_ptr<PendingConsent> weakTask = slot;
      std::shared_ptr<Impl> self = shared_from_this();
      std::stop_token token = slot->stop.get_token();
      pool->submit([self, weakTask, key, token, who = *peer] {
        ConsentDecision decision = self->consent->decide(who, token);
        // The loop's queue holds the server weakly: an answer that a stopping loop never runs
        // must not keep the server (which owns the loop) alive.
        asio::post(self->io, [weak = std::weak_ptr<Impl>(self), weakTask, key, decision] {
          auto s = weak.lock();
          auto task = weakTask.lock();
          if (s && task) s->decided(key, task, decision);
        });
      });
    }
    slot->waiters.push_back([this, fd, p = *peer, generation, releaseOnce,
                             refuse](std::optional<ConsentDecision> decision) {
      if (!decision || !listener || !decision->allowed || generation < allClientsInvalidatedAt ||
          generation < invalidatedAt(p.executablePath)) {
        serverLog().debug("consent denied for pid " + std::to_string(p.pid));
        refuse();
        return;
      }
      admit(fd, p, *decision, generation, releaseOnce);
    });
  }

  void decided(const PeerKey& key, const std::shared_ptr<PendingConsent>& task,
               const ConsentDecision& decision) {
    if (task->done) return;
    task->done = true;
    auto it = pendingConsent.find(key);
    if (it != pendingConsent.end() && it->second == task) pendingConsent.erase(it);
    auto waiters = std::move(task->waiters);
    for (auto& w : waiters) w(decision);
  }

  void cancel(const std::shared_ptr<PendingConsent>& task) {
    if (task->done) return;
    task->done = true;
    task->stop.request_stop();
    auto waiters = std::move(task->waiters);
    for (auto& w : waiters) w(std::nullopt);
  }

  uint64_t invalidatedAt(const std::optional<std::string>& path) const {
    if (!path) return 0;
    auto it = clientInvalidatedAt.find(*path);
    return it == clientInvalidatedAt.end() ? 0 : it->second;
  }

  bool consentWithdrawn(const Connection& c) const {
    return c.generation < allClientsInvalidatedAt ||
           c.generation < invalidatedAt(c.peer.executablePath);
  }

  // ---- Serving ----------------------------------------------------------------------------

  void admit(int fd, const PeerInfo& peer, const ConsentDecision& decision, uint64_t generation,
             std::function<void()> releaseOnce) {
    auto c = std::make_shared<Connection>(io, config.maxFrameBytes);
    std::error_code ec;
    c->socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      releaseOnce();
      return;
    }
    c->id = nextConnectionID++;
    c->peer = peer;
    c->decision = decision;
    c->generation = generation;
    c->release = std::move(releaseOnce);
    connections[c->id] = c;
    readMore(c);
    if (config.idleTimeout > 0) armIdleTimer(c);
  }

  // Waits until the connection is readable, then reads what is there into the loop's one
  // buffer (every read runs on the loop thread, one at a time).
  void readMore(const std::shared_ptr<Connection>& c) {
    c->socket.async_wait(Socket::wait_read, [this, c](const std::error_code& ec) {
      if (c->stopped || c->ended) return;
      bool ended = static_cast<bool>(ec);
      while (!ended) {
        ssize_t n =
            ::recv(c->socket.native_handle(), readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
        if (n > 0) {
          c->lastActivity = Clock::now();
          c->buffer.append(readBuffer.data(), static_cast<size_t>(n));
          for (LineBuffer::Frame& f : c->buffer.drain()) c->frames.push_back(std::move(f));
          if (static_cast<size_t>(n) < readBuffer.size()) break;
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          ended = true;
        }
      }
      if (ended) {
        c->readEnded = true;
      } else {
        readMore(c);
      }
      pump(c);
    });
  }

  void armIdleTimer(const std::shared_ptr<Connection>& c) {
    double interval = std::max(config.idleTimeout / 2, 1.0);
    c->timer.expires_after(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval)));
    c->timer.async_wait([this, c](const std::error_code& ec) {
      if (ec || c->stopped || c->ended) return;
      if (Clock::now() - c->lastActivity >= std::chrono::duration<double>(config.idleTimeout)) {
        stopChannel(c);
        return;
      }
      armIdleTimer(c);
    });
  }

  // Ends the connection from the server's side: shut down, pending reads and writes
  // abandoned, unserved frames dropped.
  void stopChannel(const std::shared_ptr<Connection>& c) {
    if (c->stopped || c->ended) return;
    c->stopped = true;
    c->timer.cancel();
    c->frames.clear();
    std::error_code ec;
    c->socket.shutdown(Socket::shutdown_both, ec);
    c->socket.close(ec);
    if (!c->busy) endServe(c);
  }

  void endServe(const std::shared_ptr<Connection>& c) {
    if (c->ended) return;
    c->ended = true;
    c->stopped = true;
    c->timer.cancel();
    std::error_code ec;
    c->socket.close(ec);
    connections.erase(c->id);
    if (c->release) c->release();
  }

  void write(const std::shared_ptr<Connection>& c, std::string line,
             std::function<void(bool)> done) {
    auto bytes = std::make_shared<std::string>(std::move(line));
    asio::async_write(
        c->socket, asio::buffer(*bytes),
        [bytes, done = std::move(done)](const std::error_code& ec, size_t) { done(!ec); });
  }

  void pump(const std::shared_ptr<Connection>& c) {
    if (c->ended || c->busy) return;
    if (c->stopped) {
      endServe(c);
      return;
    }
    if (c->frames.empty()) {
      if (c->readEnded) endServe(c);
      return;
    }
    LineBuffer::Frame frame = std::move(c->frames.front());
    c->frames.pop_front();
    if (consentWithdrawn(*c)) {
      endServe(c);
      return;
    }
    c->busy = true;
    if (frame.kind == LineBuffer::Frame::Kind::oversize) {
      write(c,
            JSONRPCResponse::error(ToolJSON(), RPCError::frameTooLong,
                                   frameTooLongMessage(config.maxFrameBytes)),
            [this, c](bool ok) {
              c->busy = false;
              if (!ok) {
                endServe(c);
              } else {
                pump(c);
              }
            });
      return;
    }
    Clock::time_point start = Clock::now();
    int64_t at = wallMs();
    std::shared_ptr<Impl> self = shared_from_this();
    pool->submit([self, c, line = std::move(frame.bytes), start, at] {
      RequestDispatcher::Outcome outcome;
      try {
        outcome = self->dispatcher.dispatch(line, c->peer, c->decision);
      } catch (...) {
        outcome = {std::string(kEncodingFailedLine), {"<unparsed>"}};
      }
      asio::post(self->io, [weak = std::weak_ptr<Impl>(self), c, outcome = std::move(outcome),
                            start, at]() mutable {
        if (auto s = weak.lock()) s->answered(c, std::move(outcome), start, at);
      });
    });
  }

  void answered(const std::shared_ptr<Connection>& c, RequestDispatcher::Outcome outcome,
                Clock::time_point start, int64_t at) {
    if (c->stopped || consentWithdrawn(*c)) {
      c->busy = false;
      endServe(c);
      return;
    }
    int64_t ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() /
        1'000'000;
    std::string method = outcome.dispatched.method;
    serverLog().debug("pid=" + std::to_string(c->peer.pid) + " method=" + method +
                      " ms=" + std::to_string(ms));
    if (traceObserver) {
      traceObserver({c->peer, method, outcome.dispatched.tool, outcome.dispatched.ok, ms,
                     static_cast<int64_t>(outcome.response.size()), at});
    }
    write(c, std::move(outcome.response), [this, c, method](bool ok) {
      c->busy = false;
      if (!ok) {
        serverLog().info("pid=" + std::to_string(c->peer.pid) + " method=" + method +
                         " reply dropped: the client closed the connection first");
        endServe(c);
        return;
      }
      pump(c);
    });
  }

  // ---- Invalidation -----------------------------------------------------------------------

  void invalidate(const std::optional<std::string>& path) {
    uint64_t g = ++consentGeneration;
    if (path) {
      clientInvalidatedAt[*path] = g;
      for (auto it = pendingConsent.begin(); it != pendingConsent.end();) {
        if (it->first.executablePath == path) {
          auto task = it->second;
          it = pendingConsent.erase(it);
          cancel(task);
        } else {
          ++it;
        }
      }
      auto open = connections;
      for (auto& [id, c] : open) {
        if (c->peer.executablePath == path) stopChannel(c);
      }
      serverLog().debug("consent invalidated for one client");
    } else {
      allClientsInvalidatedAt = g;
      auto pending = std::move(pendingConsent);
      pendingConsent.clear();
      for (auto& [key, task] : pending) cancel(task);
      auto open = connections;
      for (auto& [id, c] : open) stopChannel(c);
      serverLog().debug("consent invalidated for every client");
    }
  }

  // ---- State --------------------------------------------------------------------------------

  LocalAPIConfig config;
  std::shared_ptr<ConsentPolicy> consent;
  RequestDispatcher dispatcher;
  AcceptFunction accept = LocalAPIServer::systemAccept;
  double descriptorPause = 1.0;
  mode_t socketMode = 0600;

  EventLoop loop;
  asio::io_context& io = loop.io();
  std::unique_ptr<WorkerPool> pool;

  std::shared_ptr<Listener> listener;
  std::map<int, std::shared_ptr<Connection>> connections;
  std::vector<char> readBuffer = std::vector<char>(65536);
  int nextConnectionID = 1;
  int liveConnections = 0;
  bool loggedConnectionCeiling = false;
  std::map<PeerKey, std::shared_ptr<PendingConsent>> pendingConsent;
  uint64_t consentGeneration = 0;
  uint64_t allClientsInvalidatedAt = 0;
  std::map<std::string, uint64_t> clientInvalidatedAt;
  TraceObserver traceObserver;
  bool invalidationRegistered = false;
};

LocalAPIServer::LocalAPIServer(LocalAPIConfig config,
                               std::shared_ptr<tools::ToolRegistryInterface> registry,
                               std::shared_ptr<ConsentPolicy> consent,
                               std::shared_ptr<ControlConfirmationPolicy> controlConfirmation,
                               StatusProvider status)
    : impl_(std::make_shared<Impl>(std::move(config), std::move(registry), std::move(consent),
                                   std::move(controlConfirmation), std::move(status))) {}

LocalAPIServer::~LocalAPIServer() { impl_->shutdown(); }

void LocalAPIServer::start() {
  impl_->onLoop([this] { impl_->start(); });
}

void LocalAPIServer::stop() {
  impl_->onLoop([this] { impl_->stop(); });
}

bool LocalAPIServer::isRunning() const {
  return impl_->onLoop([this] { return impl_->listener != nullptr; });
}

std::vector<PeerInfo> LocalAPIServer::connectedPeers() const {
  return impl_->onLoop([this] {
    std::vector<PeerInfo> peers;
    for (const auto& [id, c] : impl_->connections) peers.push_back(c->peer);
    return peers;
  });
}

void LocalAPIServer::setTraceObserver(TraceObserver observer) {
  impl_->onLoop([this, &observer] { impl_->traceObserver = std::move(observer); });
}

void LocalAPIServer::invalidateConsent(const std::optional<std::string>& executablePath) {
  impl_->onLoop([this, &executablePath] { impl_->invalidate(executablePath); });
}

void LocalAPIServer::setAcceptFunctionForTesting(AcceptFunction accept, double descriptorPause) {
  impl_->onLoop([this, &accept, descriptorPause] {
    impl_->accept = std::move(accept);
    impl_->descriptorPause = descriptorPause;
  });
}

void LocalAPIServer::setSocketModeForTesting(mode_t mode) {
  impl_->onLoop([this, mode] { impl_->socketMode = mode; });
}

}  // namespace tavrel::localapi
