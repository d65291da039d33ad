// The stand-in for the hosted model gateway: a real HTTP/1.1 server on 127.0.0.1 (an
// ephemeral port) that answers every path of the gateway client and the decision API's
// "/v1/systemone", and records every request it receives.
//
// By default each path gets a plausible answer derived from the request (a chat answer
// echoes the last message, a decision picks each question's first option, a batch job
// finishes on its first poll, ...). Tests script other answers per method and path: a
// status with a body and headers, a delay before the head, a stall (no answer at all), a
// close part-way through the body, or a body of server-sent events written in timed
// chunks. Scripted answers are taken in order and the last one repeats, so "two failures,
// then success" is a list of three.
//
// Connections are kept alive between requests (HTTP/1.1), one thread each. `stop()` (and
// the destructor) closes the listener and every connection, stalled ones included.
//
//   StandInGateway gateway({.token = "t0ken"});
//   gateway.script("POST", "/v1/llm/chat", {GatewayReply::json(429, R"({"error":"x"})")});
//   ... requests to gateway.baseURL() ...
//   gateway.requests().back().header("Authorization");   // "Bearer t0ken"
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tavrel::testing {

struct GatewayRequest {
  std::string method;
  std::string target;  // as sent: the path and the query
  std::string path;    // the target before "?", escapes kept
  std::string query;   // the target after "?" (empty when none)
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The value of the first header of that name (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The decoded value of the first query item of that name, or none.
  std::optional<std::string> queryItem(std::string_view name) const;
};

struct SSEChunk {
  std::string bytes;
  int delayMs = 0;  // waited before this chunk is written
};

struct GatewayReply {
  // How a chunked body ends: with its last chunk, by closing the connection without it,
  // by resetting the connection, or by holding it open until the server stops.
  enum class End { complete, close, reset, stall };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type: application/json
                                                             // unless given
  std::string body;
  int delayMs = 0;                   // waited before the head is written
  bool stall = false;                // no answer at all; the connection stays open
  std::optional<size_t> closeAfter;  // announce the whole body, send this many bytes, close
  std::optional<std::vector<SSEChunk>> chunks;  // a chunked body instead of `body`
  End end = End::complete;

  static GatewayReply json(int status, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers = {});
  // No answer at all: the request is read and the connection held open.
  static GatewayReply stalled();
  // Status 200, "text/event-stream", the chunks in order.
  static GatewayReply events(std::vector<SSEChunk> chunks, End end = End::complete);
};

class StandInGateway {
 public:
  struct Options {
    // When set, every gateway path needs "Authorization: Bearer <token>" (else 401).
    std::optional<std::string> token;
    // When set, "/v1/systemone" needs "Authorization: Bearer <developerKey>" (else 401).
    std::optional<std::string> developerKey;
    // Whether `requests()` keeps what arrives (benchmarks turn it off).
    bool recordRequests = true;
  };

  StandInGateway() : StandInGateway(Options{}) {}
  explicit StandInGateway(Options options);
  ~StandInGateway();
  StandInGateway(const StandInGateway&) = delete;
  StandInGateway& operator=(const StandInGateway&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string baseURL() const;

  // Answers requests to `method` and `path` (without query) with `replies` in order; the
  // last one repeats. Replaces an earlier script of the same method and path.
  void script(const std::string& method, const std::string& path,
              std::vector<GatewayReply> replies);
  // The same for requests whose JSON body names the model role `role` under "role" (a chat,
  // a structured answer, a decision): these scripts come before those of `script`, so one
  // test can answer the roles of one path differently.
  void scriptRole(const std::string& method, const std::string& path, const std::string& role,
                  std::vector<GatewayReply> replies);
  void clearScripts();

  std::vector<GatewayRequest> requests() const;
  void clearRequests();

  // Stops listening and closes every connection; later calls do nothing.
  void stop();

  // The default answer to a request (no script), as the server gives it.
  GatewayReply defaultReply(const GatewayRequest& request);

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void serve(Connection* connection);
  GatewayReply replyFor(const GatewayRequest& request);
  bool write(int fd, std::string_view bytes);
  // Waits `ms` milliseconds; false when the server stopped meanwhile.
  bool pause(int ms);
  void waitForStop();

  Options options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  std::condition_variable stopped_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<GatewayRequest> requests_;
  std::map<std::pair<std::string, std::string>, std::vector<GatewayReply>> scripts_;
  // (method, path, role) → replies.
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<GatewayReply>>
      roleScripts_;
  // Batch jobs: id → the requests submitted.
  std::map<std::string, std::string> batches_;
  int nextBatch_ = 1;
};

}  // namespace tavrel::testing
