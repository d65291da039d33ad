#include "tests/helpers/gateway/stand_in_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/files.h"
#include "platform/json.h"

namespace tavrel::testing {
namespace {

using json::Value;

constexpr size_t kMaxHead = 1 << 20;
constexpr size_t kMaxBody = size_t{256} << 20;

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string text(const Value& v) { return json::write(v); }

const Value* member(const Value* v, std::string_view key) {
  return v && v->isObject() ? v->find(key) : nullptr;
}

std::optional<std::string> stringMember(const Value* v, std::string_view key) {
  const Value* m = member(v, key);
  if (m && m->isString()) return m->asString();
  return std::nullopt;
}

// The allowances every default answer reports.
std::vector<std::pair<std::string, std::string>> allowanceHeaders() {
  return {{"X-Tavrel-Tokens-Remaining-Month", "123456"}, {"X-Tavrel-Tokens-Remaining-Day", "-1"}};
}

GatewayReply jsonReply(int status, const Value& body) {
  return GatewayReply::json(status, text(body), allowanceHeaders());
}

GatewayReply refusal(int status, const std::string& code, const std::string& message) {
  return GatewayReply::json(status,
                            text(Value(json::Object{{"error", code}, {"message", message}})));
}

// The text of the last message of a chat request, or a greeting.
std::string lastContent(const Value* messages) {
  if (messages && messages->isArray() && !messages->asArray().empty()) {
    if (auto c = stringMember(&messages->asArray().back(), "content")) return *c;
  }
  return "Hello.";
}

Value chatReply(const Value* body, size_t requestBytes, bool structured) {
  std::string said = lastContent(member(body, "messages"));
  std::string answer = "You said: " + said;
  if (structured) answer = text(Value(json::Object{{"answer", said}}));
  int64_t words = 1;
  for (char c : answer) words += c == ' ';
  return Value(json::Object{
      {"text", answer},
      {"finish", "stop"},
      {"usage", Value(json::Object{{"input_tokens", static_cast<int64_t>(requestBytes / 4)},
                                   {"output_tokens", words}})},
      {"model", Value(json::Object{{"provider", "gateway"}, {"id", "stand-in"}})}});
}

GatewayReply streamedChat(const Value* body, size_t requestBytes) {
  Value reply = chatReply(body, requestBytes, false);
  std::string answer = reply.find("text")->asString();
  std::vector<SSEChunk> chunks;
  chunks.push_back({": stand-in stream\n\n", 0});
  chunks.push_back({"event: progress\ndata: {\"text\":\" thinking \"}\n\n", 0});
  // One text delta per word, its blank kept.
  size_t start = 0;
  while (start < answer.size()) {
    size_t end = answer.find(' ', start);
    end = end == std::string::npos ? answer.size() : end + 1;
    Value delta(json::Object{{"text", answer.substr(start, end - start)}});
    chunks.push_back({"event: text_delta\ndata: " + text(delta) + "\n\n", 0});
    start = end;
  }
  chunks.push_back({"event: finished\ndata: " + text(reply) + "\n\n", 0});
  chunks.push_back({"data: [DONE]\n\n", 0});
  GatewayReply r = GatewayReply::events(std::move(chunks));
  for (auto& h : allowanceHeaders()) r.headers.push_back(h);
  return r;
}

// The answers to the questions of a decision: each choice takes its first option, each
// score its first level, each criterion 0.5.
Value answers(const Value* questions) {
  json::Object out;
  if (!questions || !questions->isObject()) return Value(std::move(out));
  for (const auto& [key, q] : questions->asObject()) {
    std::string type = stringMember(&q, "type").value_or("");
    const Value* criteria = member(&q, "criteria");
    if (type == "choice" && criteria && criteria->isObject() && !criteria->asObject().empty()) {
      const auto& options = criteria->asObject();
      json::Object probabilities;
      double rest = options.size() > 1 ? 0.5 / static_cast<double>(options.size() - 1) : 0;
      for (size_t i = 0; i < options.size(); ++i)
        probabilities.emplace_back(options[i].first,
                                   i == 0 ? (options.size() > 1 ? 0.5 : 1.0) : rest);
      out.emplace_back(key, Value(json::Object{{"type", "choice"},
                                               {"choice", options[0].first},
                                               {"probabilities", Value(std::move(probabilities))},
                                               {"confidence", 0.5}}));
    } else if (type == "score" && criteria && criteria->isArray() && !criteria->asArray().empty()) {
      const auto& levels = criteria->asArray();
      json::Object probabilities, legend;
      double rest = levels.size() > 1 ? 0.5 / static_cast<double>(levels.size() - 1) : 0;
      double score = 0;
      for (size_t i = 0; i < levels.size(); ++i) {
        double p = i == 0 ? (levels.size() > 1 ? 0.5 : 1.0) : rest;
        probabilities.emplace_back(std::to_string(i), p);
        score += static_cast<double>(i) * p;
        legend.emplace_back(std::to_string(i),
                            levels[i].isString() ? levels[i].asString() : text(levels[i]));
      }
      out.emplace_back(key, Value(json::Object{{"type", "score"},
                                               {"score", score},
                                               {"legend", Value(std::move(legend))},
                                               {"probabilities", Value(std::move(probabilities))},
                                               {"confidence", 0.5}}));
    } else {
      out.emplace_back(key, Value(json::Object{{"type", "noul"}, {"noul", 0.5}}));
    }
  }
  return Value(std::move(out));
}

Value modelsConfig() {
  Value entry(json::Object{{"provider", "gateway"}, {"id", "stand-in"}});
  return Value(json::Object{
      {"providers", Value(json::Object{})},
      {"models", Value(json::Object{{"stand-in", entry}})},
      {"roles", Value(json::Object{{"assistant", Value(json::Object{{"primary", "stand-in"},
                                                                    {"batch", false}})}})}});
}

}  // namespace

std::optional<std::string> GatewayRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> GatewayRequest::queryItem(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    size_t eq = item.find('=');
    if (decode(item.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : decode(item.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

GatewayReply GatewayReply::json(int status, std::string body,
                                std::vector<std::pair<std::string, std::string>> headers) {
  GatewayReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

GatewayReply GatewayReply::stalled() {
  GatewayReply r;
  r.stall = true;
  return r;
}

GatewayReply GatewayReply::events(std::vector<SSEChunk> chunks, End end) {
  GatewayReply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.chunks = std::move(chunks);
  r.end = end;
  return r;
}

// ---- Server ---------------------------------------------------------------------------------

StandInGateway::StandInGateway(Options options) : options_(std::move(options)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("stand-in gateway: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("stand-in gateway: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

StandInGateway::~StandInGateway() { stop(); }

std::string StandInGateway::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StandInGateway::script(const std::string& method, const std::string& path,
                            std::vector<GatewayReply> replies) {
  std::lock_guard lock(mu_);
  scripts_[{method, path}] = std::move(replies);
}

void StandInGateway::scriptRole(const std::string& method, const std::string& path,
                                const std::string& role, std::vector<GatewayReply> replies) {
  std::lock_guard lock(mu_);
  roleScripts_[{method, path, role}] = std::move(replies);
}

void StandInGateway::clearScripts() {
  std::lock_guard lock(mu_);
  scripts_.clear();
  roleScripts_.clear();
}

std::vector<GatewayRequest> StandInGateway::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void StandInGateway::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void StandInGateway::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mu_);
    for (auto& c : connections_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  stopped_.notify_all();
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
    if (c->fd >= 0) ::close(c->fd);
  }
}

void StandInGateway::acceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Reap the connections that have ended.
    std::erase_if(connections_, [](std::unique_ptr<Connection>& c) {
      if (!c->done) return false;
      c->thread.join();
      if (c->fd >= 0) ::close(c->fd);
      return true;
    });
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] {
      serve(raw);
      // The peer sees the end at once; the descriptor is closed when the thread is reaped.
      if (raw->fd >= 0) ::shutdown(raw->fd, SHUT_RDWR);
      raw->done = true;
    });
  }
}

bool StandInGateway::write(int fd, std::string_view bytes) {
  return platform::sendAll(fd, bytes) == 0;
}

bool StandInGateway::pause(int ms) {
  if (ms <= 0) return !stopping_;
  std::unique_lock lock(mu_);
  stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  return !stopping_;
}

void StandInGateway::waitForStop() {
  std::unique_lock lock(mu_);
  stopped_.wait(lock, [this] { return stopping_.load(); });
}

GatewayReply StandInGateway::replyFor(const GatewayRequest& request) {
  {
    std::lock_guard lock(mu_);
    if (options_.recordRequests) requests_.push_back(request);
    // Taken in order; the last one repeats.
    auto take = [](std::vector<GatewayReply>& replies) {
      GatewayReply r = replies.front();
      if (replies.size() > 1) replies.erase(replies.begin());
      return r;
    };
    if (!roleScripts_.empty()) {
      std::optional<Value> body = json::tryParse(request.body);
      const Value* role = body && body->isObject() ? body->find("role") : nullptr;
      if (role && role->isString()) {
        auto it = roleScripts_.find({request.method, request.path, role->asString()});
        if (it != roleScripts_.end() && !it->second.empty()) return take(it->second);
      }
    }
    auto it = scripts_.find({request.method, request.path});
    if (it != scripts_.end() && !it->second.empty()) return take(it->second);
  }
  return defaultReply(request);
}

void StandInGateway::serve(Connection* connection) {
  int fd = connection->fd;
  std::string buffer;
  char chunk[65536];
  auto fill = [&]() {
    ssize_t n;
    do {
      n = ::recv(fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };
  while (!stopping_) {
    // The head: request line and header lines up to a blank line.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead || !fill()) return;
    }
    GatewayRequest request;
    std::string_view head(buffer.data(), headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return;
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    std::string_view rest =
        lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      size_t e = rest.find("\r\n");
      std::string_view line = rest.substr(0, e);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e + 2);
    }
    buffer.erase(0, headEnd + 4);
    size_t length = 0;
    if (auto cl = request.header("Content-Length")) length = std::stoull(*cl);
    if (length > kMaxBody) return;
    if (auto expect = request.header("Expect"); expect && sameName(*expect, "100-continue"))
      if (!write(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    while (buffer.size() < length)
      if (!fill()) return;
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    bool closeAfter = false;
    if (auto c = request.header("Connection"); c && sameName(*c, "close")) closeAfter = true;

    GatewayReply reply = replyFor(request);
    if (!pause(reply.delayMs)) return;
    if (reply.stall) {
      waitForStop();
      return;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    bool hasType = false;
    for (const auto& [k, v] : reply.headers) {
      out += k + ": " + v + "\r\n";
      hasType = hasType || sameName(k, "Content-Type");
    }
    if (!hasType) out += "Content-Type: application/json\r\n";
    if (reply.chunks) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      if (!write(fd, out)) return;
      for (const auto& c : *reply.chunks) {
        if (!pause(c.delayMs)) return;
        if (c.bytes.empty()) continue;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", c.bytes.size());
        if (!write(fd, std::string(size) + c.bytes + "\r\n")) return;
      }
      if (reply.end == GatewayReply::End::close) return;
      if (reply.end == GatewayReply::End::reset) {
        // Closing with a zero linger time sends a reset instead of an orderly end.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        std::lock_guard lock(mu_);
        ::close(fd);
        connection->fd = -1;
        return;
      }
      if (reply.end == GatewayReply::End::stall) {
        waitForStop();
        return;
      }
      if (!write(fd, "0\r\n\r\n")) return;
    } else {
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      if (reply.closeAfter) {
        write(fd, out + reply.body.substr(0, *reply.closeAfter));
        return;
      }
      if (!write(fd, out + reply.body)) return;
    }
    if (closeAfter) return;
  }
}

// ---- Default answers ------------------------------------------------------------------------

GatewayReply StandInGateway::defaultReply(const GatewayRequest& r) {
  const std::string& m = r.method;
  const std::string& p = r.path;
  std::optional<std::string> auth = r.header("Authorization");
  if (p == "/v1/systemone") {
    if (options_.developerKey && auth != "Bearer " + *options_.developerKey)
      return refusal(401, "unauthorized", "missing or wrong developer key");
  } else if (options_.token && auth != "Bearer " + *options_.token) {
    return refusal(401, "unauthorized", "missing or wrong bearer token");
  }
  std::optional<Value> parsed = json::tryParse(r.body);
  const Value* body = parsed ? &*parsed : nullptr;

  if (m == "POST" && (p == "/v1/llm/chat" || p == "/v1/llm/structured")) {
    if (!body || !body->isObject()) return refusal(400, "badRequest", "body is not a JSON object");
    const Value* stream = member(body, "stream");
    if (p == "/v1/llm/chat" && stream && stream->isBool() && stream->asBool())
      return streamedChat(body, r.body.size());
    return jsonReply(200, chatReply(body, r.body.size(), p == "/v1/llm/structured"));
  }
  if (m == "POST" && p == "/v1/llm/embed") {
    json::Array vectors;
    if (const Value* texts = member(body, "texts"); texts && texts->isArray())
      for (const auto& t : texts->asArray()) {
        std::string s = t.isString() ? t.asString() : "";
        int64_t words = 1;
        for (char c : s) words += c == ' ';
        vectors.push_back(
            Value(json::Array{Value(static_cast<int64_t>(s.size())), Value(words), Value(0.25)}));
      }
    return jsonReply(
        200, Value(json::Object{
                 {"vectors", Value(std::move(vectors))},
                 {"usage", Value(json::Object{{"input_tokens", 3}, {"output_tokens", 0}})}}));
  }
  if (m == "POST" && p == "/v1/llm/batch") {
    std::string id;
    {
      std::lock_guard lock(mu_);
      id = "batch-" + std::to_string(nextBatch_++);
      batches_[id] = r.body;
    }
    return jsonReply(200, Value(json::Object{{"id", id},
                                             {"provider", "gateway"},
                                             {"state", "queued"},
                                             {"submitted_at", 1700000000}}));
  }
  if (m == "GET" && p.rfind("/v1/llm/batch/", 0) == 0) {
    std::string rest = p.substr(std::string_view("/v1/llm/batch/").size());
    bool results = rest.size() > 8 && rest.compare(rest.size() - 8, 8, "/results") == 0;
    if (results) rest.resize(rest.size() - 8);
    std::string id = decode(rest);
    std::optional<std::string> submitted;
    {
      std::lock_guard lock(mu_);
      if (auto it = batches_.find(id); it != batches_.end()) submitted = it->second;
    }
    if (!submitted) return refusal(404, "notFound", "no such batch job");
    if (!results)
      return jsonReply(200, Value(json::Object{{"id", id},
                                               {"provider", "gateway"},
                                               {"state", "done"},
                                               {"submitted_at", 1700000000},
                                               {"result_ref", "results-" + id}}));
    json::Array out;
    std::optional<Value> batch = json::tryParse(*submitted);
    if (const Value* requests = member(batch ? &*batch : nullptr, "requests");
        requests && requests->isArray())
      for (const auto& req : requests->asArray())
        out.push_back(Value(json::Object{{"customID", stringMember(&req, "customID").value_or("")},
                                         {"response", chatReply(&req, 40, false)}}));
    return jsonReply(200, Value(json::Object{{"results", Value(std::move(out))}}));
  }
  if (m == "POST" && (p == "/v1/llm/decide" || p == "/v1/systemone")) {
    if (!body || !body->isObject()) return refusal(400, "badRequest", "body is not a JSON object");
    Value usage(json::Object{{"input_tokens", static_cast<int64_t>(r.body.size() / 4)},
                             {"output_tokens", 0}});
    if (p == "/v1/systemone")
      return jsonReply(200, Value(json::Object{{"answers", answers(member(body, "questions"))},
                                               {"usage", usage}}));
    std::string model = "decide-stand-in";
    if (auto pin = stringMember(member(body, "options"), "model_pin")) model = *pin;
    return jsonReply(
        200,
        Value(json::Object{{"model", Value(json::Object{{"provider", "vexolin"}, {"id", model}})},
                           {"served_by", "decision"},
                           {"answers", answers(member(body, "questions"))},
                           {"usage", usage}}));
  }
  if (m == "GET" && p == "/v1/config")
    return jsonReply(200,
                     Value(json::Object{{"plan", "pro"},
                                        {"status", "active"},
                                        {"models_config", modelsConfig()},
                                        {"features", Value(json::Object{{"list_zuzud", "on"}})}}));
  if (m == "POST" && p == "/v1/transcribe") {
    const Value* audio = member(body, "audio");
    double duration = 1500;
    if (const Value* d = member(audio, "durationMs"); d && d->isNumber()) duration = d->asDouble();
    std::string said = "stand-in transcript";
    return jsonReply(200,
                     Value(json::Object{
                         {"text", said},
                         {"durationMs", duration},
                         {"language", stringMember(body, "language").value_or("en")},
                         {"segments", Value(json::Array{Value(json::Object{
                                          {"text", said}, {"startMs", 0}, {"endMs", duration}})})},
                         {"usage", Value(json::Object{{"audioSeconds", duration / 1000}})}}));
  }
  if (m == "POST" && p == "/v1/search") {
    std::string query = stringMember(body, "query").value_or("");
    return jsonReply(
        200,
        Value(json::Object{
            {"answer", "About " + query},
            {"sources", Value(json::Array{Value(json::Object{{"url", "https://example.org/a"},
                                                             {"title", "Example"}}),
                                          Value(json::Object{{"url", "ftp://example.org/b"}})})}}));
  }
  if (p.rfind("/v1/engine/", 0) == 0) {
    if (m == "GET" && p == "/v1/engine/events") {
      std::string cursor = r.queryItem("after").value_or("0");
      return GatewayReply::json(
          200, text(Value(json::Object{{"events", Value(json::Array{})},
                                       {"cursor", "after-" + cursor},
                                       {"limit", r.queryItem("limit").value_or("")}})));
    }
    if (m == "POST" && p == "/v1/engine/events/ack")
      return GatewayReply::json(200, R"({"ok":true})");
    if (m == "POST" && p == "/v1/engine/proxy") return GatewayReply::json(200, r.body);
    if (m == "GET" && p == "/v1/engine/status")
      return GatewayReply::json(200, R"({"status":"ok"})");
    if (m == "POST" && p == "/v1/engine/gcal/sync")
      return GatewayReply::json(200, R"({"synced":true})");
    if (m == "POST" && p == "/v1/engine/subscribe")
      return GatewayReply::json(200, R"({"subscribed":true})");
    if (m == "DELETE" && p == "/v1/engine/queue")
      return GatewayReply::json(200, R"({"deleted":0})");
    if (m == "POST" && p == "/v1/engine/pell")
      return GatewayReply::json(
          200,
          text(Value(json::Object{{"ok", true}, {"bytes", static_cast<int64_t>(r.body.size())}})));
  }
  return refusal(404, "notFound", "no route for " + m + " " + p);
}

}  // namespace tavrel::testing
