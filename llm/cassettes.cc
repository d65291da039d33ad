#include "llm/cassettes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "llm/digest.h"
#include "llm/record_json.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/url_components.h"
#include "platform/zone_days.h"

namespace tavrel::llm {

namespace {

constexpr int64_t kMissStatus = 599;
constexpr size_t kMaxCassetteBytes = size_t{1} << 30;

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string compact(const JSONValue& v) { return v.jsonText(); }

std::string errorBody(std::string_view code, std::string message) {
  return compact(JSONValue::object({{"error", code}, {"message", std::move(message)}}));
}

// "2026-03-01T12:00:00Z": UTC, to the second.
std::string internetDateTime(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  return platform::utcStamp(static_cast<int64_t>(std::clamp(std::floor(seconds), -9e15, 9e15)) *
                            1000);
}

// snake_case to camelCase: each word after an "_" capitalised, the "_"s dropped; leading
// and trailing underscores kept; a name without "_" unchanged.
std::string camelCase(std::string_view name) {
  if (name.find('_') == std::string_view::npos) return std::string(name);
  size_t first = name.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(name);
  size_t last = name.find_last_not_of('_');
  std::string out(name.substr(0, first));
  bool upper = false, started = false;
  for (size_t i = first; i <= last; ++i) {
    char c = name[i];
    if (c == '_') {
      upper = started;
      continue;
    }
    if (upper) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      upper = false;
      started = true;
      out += c;
      // The rest of the word in lower case, as capitalisation does.
      while (i + 1 <= last && name[i + 1] != '_') {
        ++i;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
      }
      continue;
    }
    started = true;
    out += c;
  }
  out += name.substr(last + 1);
  return out;
}

// camelCase to snake_case: each upper-case letter becomes "_" and its lower case.
std::string snakeCase(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// The whole file when it is a regular file that can be read; none otherwise (a FIFO, a
// device or a folder is never opened for reading, so the lookup cannot block on it).
std::optional<std::string> readCassetteFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) > kMaxCassetteBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxCassetteBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

// ---- Values ---------------------------------------------------------------------------------

std::string_view rawValue(CassetteMode mode) {
  switch (mode) {
    case CassetteMode::replay:
      return "replay";
    case CassetteMode::record:
      return "record";
    case CassetteMode::live:
      return "live";
  }
  return "replay";
}

std::optional<CassetteMode> cassetteModeFromRaw(std::string_view text) {
  if (text == "replay") return CassetteMode::replay;
  if (text == "record") return CassetteMode::record;
  if (text == "live") return CassetteMode::live;
  return std::nullopt;
}

CassetteRequest CassetteRequest::make(std::string method, std::string path, std::string_view body) {
  CassetteRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  std::optional<JSONValue> json =
      platform::isWellFormedUTF8(body) ? JSONValue::parse(body) : std::nullopt;
  if (json) {
    try {
      r.body = json->data();
    } catch (const std::exception&) {
      r.body = "null";
    }
    r.json = std::move(json);
  } else {
    r.body = platform::replacingIllFormedUTF8(body);
  }
  return r;
}

std::string CassetteRequest::key() const { return sha256Hex(method + "\n" + path + "\n" + body); }

std::string CassetteRequest::kind() const {
  if (endsWith(path, "/llm/decide")) return "decide";
  if (endsWith(path, "/llm/structured")) return "structured";
  if (!endsWith(path, "/llm/chat")) return "other";
  const JSONValue* stream = json ? (*json)["stream"] : nullptr;
  if (stream && stream->boolValue() == true) return "stream";
  return "chat";
}

std::optional<std::string> CassetteRequest::role() const {
  const JSONValue* role = json ? (*json)["role"] : nullptr;
  if (role && role->stringValue()) return *role->stringValue();
  return std::nullopt;
}

CassetteResponse CassetteResponse::json(const JSONValue& value, int64_t status) {
  return CassetteResponse{status, "application/json", value.jsonText()};
}

CassetteResponse CassetteResponse::sse(std::string text) {
  return CassetteResponse{200, "text/event-stream", std::move(text)};
}

// ---- The file -------------------------------------------------------------------------------

std::string Cassette::fileData() const {
  // The described members' names in snake_case, as the file writes them.
  JSONValue described = encodeJSONValue(*this);
  json::Object members;
  for (const auto& [name, value] : *described.objectValue())
    members.emplace_back(snakeCase(name), value.document());
  return json::write(json::Value(std::move(members)), json::WriteOptions::prettySorted()) + "\n";
}

Cassette Cassette::decode(std::string_view data) {
  JSONValue root = JSONValue::fromData(data);
  const JSONValue::Object* members = root.objectValue();
  if (!members) return decodeJSONValue<Cassette>(root, {});  // refused as not an object
  // Names are matched after conversion from snake_case; a later equal name wins.
  JSONValue converted = JSONValue::emptyObject();
  for (const auto& [name, value] : *members) converted.set(camelCase(name), value);
  return decodeJSONValue<Cassette>(converted, {});
}

Cassette Cassette::load(const std::string& path) { return decode(platform::readWholeFile(path)); }

// ---- The store ------------------------------------------------------------------------------

const std::shared_ptr<CassetteStore>& CassetteStore::shared() {
  static const std::shared_ptr<CassetteStore> store = std::make_shared<CassetteStore>();
  return store;
}

void CassetteStore::configure(std::optional<std::string> directory, CassetteMode mode,
                              std::shared_ptr<CassetteUpstream> upstream) {
  std::lock_guard lock(mu_);
  directory_ = std::move(directory);
  mode_ = mode;
  upstream_ = std::move(upstream);
  counts_ = Counts{};
}

CassetteMode CassetteStore::currentMode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

CassetteStore::Setting CassetteStore::currentSetting() const {
  std::lock_guard lock(mu_);
  return Setting{mode_, upstream_};
}

CassetteStore::Counts CassetteStore::counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

std::optional<std::string> CassetteStore::url(std::string_view key) const {
  std::optional<std::string> directory;
  {
    std::lock_guard lock(mu_);
    directory = directory_;
  }
  if (!directory) return std::nullopt;
  return platform::joinPath(*directory, std::string(key) + ".json");
}

std::optional<Cassette> CassetteStore::lookup(const CassetteRequest& request) const {
  std::optional<std::string> file = url(request.key());
  if (!file) return std::nullopt;
  std::optional<std::string> data = readCassetteFile(*file);
  if (!data) return std::nullopt;
  try {
    return Cassette::decode(*data);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void CassetteStore::save(const Cassette& cassette) {
  std::optional<std::string> file = url(cassette.key);
  if (!file) return;
  // A temporary file in the same folder, renamed over the cassette: a crash or a lookup
  // meanwhile sees the old recording or the new one, never half a file.
  platform::writeFileAtomically(*file, cassette.fileData());
  std::lock_guard lock(mu_);
  ++counts_.recorded;
}

Cassette CassetteStore::make(const CassetteRequest& request, const CassetteResponse& response,
                             double now) {
  Cassette c;
  c.version = 1;
  c.key = request.key();
  c.method = request.method;
  c.path = request.path;
  c.kind = request.kind();
  c.role = request.role();
  c.recordedAt = internetDateTime(now);
  c.request = request.body;
  c.status = response.status;
  c.contentType = response.contentType;
  c.response = platform::replacingIllFormedUTF8(response.body);
  return c;
}

void CassetteStore::noteHit() {
  std::lock_guard lock(mu_);
  ++counts_.hits;
}

void CassetteStore::noteMiss(const CassetteRequest& request) {
  std::string line =
      request.kind() + " " + request.role().value_or("-") + " " + request.key().substr(0, 12);
  std::lock_guard lock(mu_);
  ++counts_.misses;
  counts_.missed.push_back(std::move(line));
}

std::string CassetteStore::missBody(const CassetteRequest& request, CassetteMode mode) {
  std::string message = "prompt changed, re-record: no cassette " + request.key().substr(0, 12) +
                        " for " + request.method + " " + request.path;
  if (mode == CassetteMode::replay) message += " (run with --record on a live backend)";
  return errorBody("badResponse", std::move(message));
}

// ---- Interception ---------------------------------------------------------------------------

namespace {

std::string describe(const std::exception& e) {
  if (auto* error = dynamic_cast<const Error*>(&e)) return error->description();
  return e.what();
}

// Answers every request from one store: a hit, the upstream's answer, or a 599 reply.
class CassetteSession final : public HTTPSession {
 public:
  explicit CassetteSession(std::shared_ptr<CassetteStore> store) : store_(std::move(store)) {}

  std::pair<std::string, HTTPResponse> data(const HTTPRequest& request,
                                            std::stop_token stop) override {
    CassetteResponse reply = answer(request, stop);
    return {std::move(reply.body), head(request, reply)};
  }

  HTTPResponse bytes(const HTTPRequest& request, const HeadHandler& onHead,
                     const BytesHandler& onBytes, std::stop_token stop) override {
    CassetteResponse reply = answer(request, stop);
    HTTPResponse response = head(request, reply);
    if (onHead) onHead(response);
    // The whole body in one piece.
    if (!reply.body.empty() && onBytes) onBytes(reply.body);
    return response;
  }

  void invalidateAndCancel() override { invalid_ = true; }

 private:
  static HTTPResponse head(const HTTPRequest& request, const CassetteResponse& reply) {
    HTTPResponse r;
    r.url = request.url;
    r.status = reply.status;
    r.headers.set("Content-Type", reply.contentType);
    return r;
  }

  CassetteResponse answer(const HTTPRequest& request, std::stop_token stop) {
    if (invalid_ || stop.stop_requested()) throw URLError(URLError::cancelled);
    std::string method = request.method.empty() ? "GET" : request.method;
    std::optional<platform::URLComponents> url =
        platform::URLComponents::parse(request.url, platform::URLReading::lenientNonASCII);
    std::string path = url ? url->path() : "/";
    CassetteRequest cassetteRequest =
        CassetteRequest::make(std::move(method), std::move(path), request.body.value_or(""));
    auto [mode, upstream] = store_->currentSetting();
    if (mode == CassetteMode::replay || mode == CassetteMode::record) {
      if (std::optional<Cassette> hit = store_->lookup(cassetteRequest)) {
        store_->noteHit();
        return CassetteResponse{hit->status, hit->contentType, hit->response};
      }
    }
    if ((mode == CassetteMode::record || mode == CassetteMode::live) && upstream)
      return ask(*upstream, cassetteRequest, mode, stop);
    store_->noteMiss(cassetteRequest);
    return CassetteResponse{kMissStatus, "application/json",
                            CassetteStore::missBody(cassetteRequest, mode)};
  }

  CassetteResponse ask(CassetteUpstream& upstream, const CassetteRequest& request,
                       CassetteMode mode, std::stop_token stop) {
    auto failed = [](const std::exception& e) {
      return CassetteResponse{kMissStatus, "application/json",
                              errorBody("transport", "upstream failed: " + describe(e))};
    };
    CassetteResponse reply;
    try {
      reply = upstream.fetch(request, stop);
    } catch (const std::exception& e) {
      if (stop.stop_requested() || invalid_) throw URLError(URLError::cancelled);
      return failed(e);
    }
    if (mode == CassetteMode::record && reply.status >= 200 && reply.status <= 299) {
      try {
        store_->save(CassetteStore::make(request, reply, platform::wallClock().now()));
      } catch (const std::exception& e) {
        return failed(e);
      }
    }
    return reply;
  }

  std::shared_ptr<CassetteStore> store_;
  std::atomic<bool> invalid_{false};
};

}  // namespace

std::shared_ptr<HTTPSession> CassetteStore::session() { return shared()->makeSession(); }

std::shared_ptr<HTTPSession> CassetteStore::makeSession() {
  return std::make_shared<CassetteSession>(shared_from_this());
}

}  // namespace tavrel::llm
