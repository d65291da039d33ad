// Cassettes: recorded exchanges with the model gateway, played back without it.
//
// A cassette is one request as the gateway client sent it and the response that came back,
// stored as one JSON file named by the request's key. A request is looked up by that key:
//
//   key = lowercase hex SHA-256 of  method "\n" path "\n" canonical body
//
// where the canonical body of a JSON body is its compact form (members sorted, "/"
// unescaped, numbers as doubles: 1.0 is written 1), so bodies that differ only in member
// order, white space or number form share a key; a body that is not JSON is kept as text
// (ill-formed UTF-8 replaced by U+FFFD). The query string is not part of the key. A changed
// prompt changes the body and so the key: the lookup misses and the miss names the request.
//
// The cassette file (one per key, "<key>.json" in the store's folder), pretty-printed with
// members sorted, "/" unescaped, and a final line feed:
//
//   {
//     "content_type" : "application/json",
//     "key" : "<64 hex digits>",
//     "kind" : "chat" | "stream" | "structured" | "decide" | "other",
//     "method" : "POST",
//     "path" : "/v1/llm/chat",
//     "recorded_at" : "2026-03-01T12:00:00Z",
//     "request" : "<the canonical body as a JSON string>",
//     "response" : "<the response body as text>",
//     "role" : "<the body's "role">",          (absent when the body has none)
//     "status" : 200,
//     "version" : 1
//   }
//
// A reader accepts member names in snake_case or camelCase, requires every member but
// "role", and ignores members it does not know. Files are written to a temporary file in
// the same folder and renamed over the cassette, so a reader sees the old file or the new
// one, never part of either. A file that cannot be read or decoded (or is not a regular
// file) is a miss and is left as it is.
//
// `CassetteStore` holds the folder, the mode and the upstream, counts hits, misses and
// recordings, and makes `HTTPSession`s that answer every request from it:
//   replay  answer from cassettes only; a request without one is a miss;
//   record  answer from a cassette when there is one, else ask the upstream and record a
//           2xx answer (429, 500 and other answers pass through unrecorded);
//   live    always ask the upstream; read and record nothing.
// A miss, and an upstream failure, come back as a 599 reply with a JSON error body, which
// the gateway client maps to `badResponse` (a miss: "prompt changed, re-record: no cassette
// <first 12 hex digits of the key> for <method> <path>", and in replay mode " (run with
// --record on a live backend)") or `transport` ("upstream failed: ...").
//
// Cassettes hold request bodies and responses only: no header, so no bearer token or key.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/http_transport.h"
#include "llm/json_value.h"
#include "platform/record.h"

namespace tavrel::llm {

enum class CassetteMode { replay, record, live };
std::string_view rawValue(CassetteMode mode);
// Exactly "replay", "record" or "live"; none otherwise.
std::optional<CassetteMode> cassetteModeFromRaw(std::string_view text);

// A request as the cassette machinery sees it.
struct CassetteRequest {
  std::string method;
  std::string path;
  std::string body;               // the canonical body
  std::optional<JSONValue> json;  // the parsed body when it was JSON

  // Builds the canonical body from the bytes sent. Never fails.
  static CassetteRequest make(std::string method, std::string path, std::string_view body);

  // 64 lowercase hex digits (see the header comment).
  std::string key() const;
  // "decide", "structured", "stream" (a chat body with "stream": true), "chat" or "other",
  // by the path's ending.
  std::string kind() const;
  // The body's top-level "role" when it is a string.
  std::optional<std::string> role() const;

  friend bool operator==(const CassetteRequest&, const CassetteRequest&) = default;
};

struct CassetteResponse {
  int64_t status = 0;
  std::string contentType;
  std::string body;

  // `status` with "application/json" and the compact JSON of `value` ("null" when it
  // cannot be written).
  static CassetteResponse json(const JSONValue& value, int64_t status);
  // 200 with "text/event-stream" and the text.
  static CassetteResponse sse(std::string text);

  friend bool operator==(const CassetteResponse&, const CassetteResponse&) = default;
};

struct Cassette {
  int64_t version = 1;
  std::string key;
  std::string method;
  std::string path;
  std::string kind;
  std::optional<std::string> role;
  std::string recordedAt;  // "yyyy-MM-ddTHH:mm:ssZ"
  std::string request;     // the canonical body
  int64_t status = 0;
  std::string contentType;
  std::string response;  // the response body as text

  // The members as the file names them after conversion from snake_case (see above).
  static constexpr auto members() {
    using R = Cassette;
    return Members{member("version", &R::version),
                   member("key", &R::key),
                   member("method", &R::method),
                   member("path", &R::path),
                   member("kind", &R::kind),
                   member("role", &R::role),
                   member("recordedAt", &R::recordedAt),
                   member("request", &R::request),
                   member("status", &R::status),
                   member("contentType", &R::contentType),
                   member("response", &R::response)};
  }

  // The file's bytes.
  std::string fileData() const;
  // Reads a cassette from a file's bytes; throws `DecodingError`.
  static Cassette decode(std::string_view data);
  // Reads and decodes one file; throws `platform::FileError` or `DecodingError`.
  static Cassette load(const std::string& path);

  friend bool operator==(const Cassette&, const Cassette&) = default;
};

// The real service asked in record and live modes; supplied by the host. It gets the
// request (method, path, canonical body) and no header: authorisation and the address are
// its own business. May be called from several threads at once.
class CassetteUpstream {
 public:
  virtual ~CassetteUpstream() = default;
  virtual CassetteResponse fetch(const CassetteRequest& request, std::stop_token stop) = 0;
};

// Keep a store in a `std::shared_ptr` (`makeSession` shares it). Thread-safe: one lock
// guards the folder, mode, upstream and counters, and is never held during file or
// network work.
class CassetteStore : public std::enable_shared_from_this<CassetteStore> {
 public:
  struct Counts {
    int64_t hits = 0;
    int64_t misses = 0;
    int64_t recorded = 0;
    // One line per miss: "<kind> <role or -> <first 12 hex digits of the key>".
    std::vector<std::string> missed;

    friend bool operator==(const Counts&, const Counts&) = default;
  };

  // A store without a folder in replay mode: every lookup misses.
  CassetteStore() = default;

  // The process-wide store.
  static const std::shared_ptr<CassetteStore>& shared();

  // Replaces the folder, mode and upstream, and resets the counters.
  void configure(std::optional<std::string> directory, CassetteMode mode,
                 std::shared_ptr<CassetteUpstream> upstream);
  CassetteMode currentMode() const;
  Counts counts() const;
  // The mode and the upstream, read together.
  struct Setting {
    CassetteMode mode = CassetteMode::replay;
    std::shared_ptr<CassetteUpstream> upstream;
  };
  Setting currentSetting() const;

  // "<folder>/<key>.json", or none without a folder.
  std::optional<std::string> url(std::string_view key) const;
  // The cassette of the request's key, or none (no folder, no file, unreadable or bad
  // content). Counts nothing.
  std::optional<Cassette> lookup(const CassetteRequest& request) const;
  // Writes the cassette's file atomically, creating the folder chain; does nothing without
  // a folder. Throws `platform::FileError`; counts a recording when it succeeds.
  void save(const Cassette& cassette);
  // The record of an exchange, stamped `now` (seconds since 1970).
  static Cassette make(const CassetteRequest& request, const CassetteResponse& response,
                       double now);

  void noteHit();
  void noteMiss(const CassetteRequest& request);
  // The 599 body of a miss: {"error":"badResponse","message":"prompt changed, ..."}.
  static std::string missBody(const CassetteRequest& request, CassetteMode mode);

  // A session answering from the shared store.
  static std::shared_ptr<HTTPSession> session();
  // A session answering every request from this store; it keeps the store alive.
  std::shared_ptr<HTTPSession> makeSession();

 private:
  mutable std::mutex mu_;
  std::optional<std::string> directory_;
  CassetteMode mode_ = CassetteMode::replay;
  std::shared_ptr<CassetteUpstream> upstream_;
  Counts counts_;
};

}  // namespace tavrel::llm
