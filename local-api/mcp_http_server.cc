// One connection, one request. The read loop keeps the received bytes until the head is
// complete, judges the head, then reads exactly the announced body; the bridge runs on the
// worker pool; the response is written, the sending side shut down, and the connection
// closed once the peer is done (or a second has passed), so that the peer reads the whole
// response even when it was still sending.
#include "local-api/mcp_http_server.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <map>

#include "local-api/event_loop.h"
#include "local-api/http_request.h"
#include "local-api/local_api_errors.h"
#include "local-api/worker_pool.h"
#include "platform/text.h"

namespace tavrel::localapi {
namespace {

using asio::ip::tcp;
using ClockMcpHttpServer = std::chrono::steady_clock;

ClockMcpHttpServer::duration seconds(double s) {
  return std::chrono::duration_cast<ClockMcpHttpServer::duration>(std::chrono::duration<double>(s));
}

}  // namespace

struct MCPHTTPServer::Impl : std::enable_shared_from_this<Impl> {
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io), deadline(io) {}
    int id = 0;
    tcp::socket socket;
    asio::steady_timer deadline;
    std::string bytes;
    std::vector<char> readBuffer = std::vector<char>(65536);
    std::optional<HTTPRequest> request;
    int64_t bodyLength = 0;
    bool answering = false;
    bool closed = false;
  };

  Impl(Configuration configuration, std::shared_ptr<MCPBridge> bridge, Log log)
      : configuration(std::move(configuration)),
        bridge(std::move(bridge)),
        log(std::move(log)),
        pool(std::make_unique<WorkerPool>()) {}

  void shutdown() {
    loop.run([this] { stop(); });
    pool.reset();
    loop.stop();
  }

  void start() {
    if (acceptor) return;
    auto a = std::make_unique<tcp::acceptor>(io);
    std::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), configuration.port);
    a->open(endpoint.protocol(), ec);
    if (!ec) a->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a->bind(endpoint, ec);
    if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw posixError(ec.value());
    acceptor = std::move(a);
    ++generation;
    acceptNext(generation);
    log("MCP over HTTP listening on 127.0.0.1:" +
        std::to_string(acceptor->local_endpoint().port()));
  }

  void stop() {
    ++generation;
    if (acceptor) {
      std::error_code ec;
      acceptor->close(ec);
      acceptor.reset();
    }
    auto open = connections;
    for (auto& [id, c] : open) close(c);
    connections.clear();
    loggedCeiling = false;
  }

  void acceptNext(uint64_t run) {
    acceptor->async_accept([this, run](const std::error_code& ec, tcp::socket socket) {
      if (run != generation || !acceptor) return;
      if (!ec) accepted(std::move(socket));
      acceptNext(run);
    });
  }

  void accepted(tcp::socket socket) {
    if (static_cast<int>(connections.size()) >= configuration.maxConnections) {
      if (!loggedCeiling) {
        loggedCeiling = true;
        log("refusing HTTP connections: " + std::to_string(configuration.maxConnections) +
            " already open");
      }
      std::error_code ec;
      socket.close(ec);
      return;
    }
    auto c = std::make_shared<Connection>(io);
    c->id = nextID++;
    c->socket = std::move(socket);
    connections[c->id] = c;
    c->deadline.expires_after(seconds(configuration.requestTimeout));
    c->deadline.async_wait([this, c](const std::error_code& ec) {
      if (!ec && !c->answering) close(c);
    });
    read(c);
  }

  void close(const std::shared_ptr<Connection>& c) {
    if (c->closed) return;
    c->closed = true;
    c->deadline.cancel();
    std::error_code ec;
    c->socket.close(ec);
    connections.erase(c->id);
    if (static_cast<int>(connections.size()) < configuration.maxConnections) loggedCeiling = false;
  }

  void read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->readBuffer),
                              [this, c](const std::error_code& ec, size_t n) {
                                if (c->closed || c->answering) return;
                                c->bytes.append(c->readBuffer.data(), n);
                                received(c, static_cast<bool>(ec));
                              });
  }

  // Judges what has arrived; `ended`: the peer will send nothing more.
  void received(const std::shared_ptr<Connection>& c, bool ended) {
    if (!c->request) {
      size_t headEnd = c->bytes.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        if (ended || static_cast<int64_t>(c->bytes.size()) > configuration.maxBodyBytes) {
          answer(c, 400, refusalBody(HTTPRefusal::malformed));
        } else {
          read(c);
        }
        return;
      }
      c->request = HTTPRequest::parse(c->bytes);
      if (!c->request) {
        answer(c, 400, refusalBody(HTTPRefusal::malformed));
        return;
      }
      if (std::optional<HTTPRefusal> refusal =
              refuse(*c->request, configuration.token, configuration.maxBodyBytes)) {
        log("refused an HTTP request: " + std::string(wordOf(*refusal)));
        answer(c, statusOf(*refusal), refusalBody(*refusal));
        return;
      }
      c->bodyLength = *c->request->contentLength();
      c->bytes.erase(0, headEnd + 4);
    }
    if (static_cast<int64_t>(c->bytes.size()) < c->bodyLength) {
      if (ended) {
        answer(c, 400, refusalBody(HTTPRefusal::malformed));
      } else {
        read(c);
      }
      return;
    }
    c->bytes.resize(static_cast<size_t>(c->bodyLength));
    if (!platform::isValidUTF8(c->bytes)) {
      answer(c, 400, refusalBody(HTTPRefusal::malformed));
      return;
    }
    c->answering = true;
    c->deadline.cancel();
    std::shared_ptr<Impl> self = shared_from_this();
    uint64_t run = generation;
    pool->submit([self, c, run, body = std::move(c->bytes)] {
      std::optional<std::string> reply = self->bridge->handle(body);
      self->loop.post([self, c, run, reply = std::move(reply)] {
        if (run != self->generation || c->closed) return;
        if (reply) {
          self->send(c, httpResponse(200, *reply));
        } else {
          self->send(c, httpResponse(202, ""));
        }
      });
    });
  }

  void answer(const std::shared_ptr<Connection>& c, int status, const std::string& body) {
    c->answering = true;
    c->deadline.cancel();
    send(c, httpResponse(status, body));
  }

  void send(const std::shared_ptr<Connection>& c, std::string response) {
    auto bytes = std::make_shared<std::string>(std::move(response));
    asio::async_write(c->socket, asio::buffer(*bytes),
                      [this, c, bytes](const std::error_code& ec, size_t) {
                        if (c->closed) return;
                        if (ec) {
                          close(c);
                          return;
                        }
                        std::error_code ignored;
                        c->socket.shutdown(tcp::socket::shutdown_send, ignored);
                        c->deadline.expires_after(std::chrono::seconds(1));
                        c->deadline.async_wait([this, c](const std::error_code& e) {
                          if (!e) close(c);
                        });
                        drain(c);
                      });
  }

  // Reads and drops what the peer still sends, until it closes.
  void drain(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->readBuffer),
                              [this, c](const std::error_code& ec, size_t) {
                                if (c->closed) return;
                                if (ec) {
                                  close(c);
                                } else {
                                  drain(c);
                                }
                              });
  }

  Configuration configuration;
  std::shared_ptr<MCPBridge> bridge;
  Log log;
  EventLoop loop;
  asio::io_context& io = loop.io();
  std::unique_ptr<WorkerPool> pool;
  std::unique_ptr<tcp::acceptor> acceptor;
  uint64_t generation = 0;
  std::map<int, std::shared_ptr<Connection>> connections;
  int nextID = 1;
  bool loggedCeiling = false;
};

MCPHTTPServer::MCPHTTPServer(Configuration configuration, std::shared_ptr<MCPBridge> bridge,
                             Log log)
    : impl_(std::make_shared<Impl>(
          std::move(configuration), std::move(bridge),
          log ? std::move(log) : [](const std::string&) {})) {}

MCPHTTPServer::~MCPHTTPServer() { impl_->shutdown(); }

void MCPHTTPServer::start() {
  impl_->loop.run([this] { impl_->start(); });
}

void MCPHTTPServer::stop() {
  impl_->loop.run([this] { impl_->stop(); });
}

std::optional<uint16_t> MCPHTTPServer::boundPort() const {
  return impl_->loop.run([this]() -> std::optional<uint16_t> {
    if (!impl_->acceptor) return std::nullopt;
    std::error_code ec;
    auto endpoint = impl_->acceptor->local_endpoint(ec);
    if (ec) return std::nullopt;
    return endpoint.port();
  });
}

}  // namespace tavrel::localapi
