// HTTP for the model layer: requests and responses, the session interface that carries
// them, and `HTTPTransport`, the one sender every exchange of the layer goes through.
//
// The pieces:
//   - `HTTPRequest` / `HTTPResponse`: a request as built (URL, method, headers, body,
//     time-out) and a response head (status, headers looked up without regard to case).
//   - `HTTPSession`: what carries requests. Two backends exist: the libcurl session
//     (`llm/curl_session.h`, real sockets) and the cassette session (`llm/cassettes.h`,
//     recorded exchanges). A session either hands back a whole body, or the head first and
//     then the bytes as they arrive; it can be invalidated, which cancels every transfer in
//     flight on it. Its failures are `URLError`s with the numeric codes below.
//   - `HTTPTransport`: a copyable value holding a session and, when it owns the session, a
//     shared lifetime token; when the last copy of an owning transport goes away the session
//     is invalidated. `sendRaw` sends, measures and logs one exchange and returns every
//     status unchanged: judging statuses is the caller's business. `sseEvents` reads a
//     server-sent event stream (see `llm/sse.h`). `retryAfter` and `mapTransportError` are
//     the layer's shared readers of a wait and of any failure.
//
// Everything is blocking and runs on the calling thread. A `std::stop_token` ends a
// transfer at once as cancelled. Secrets travel only in request headers; nothing here logs
// a header or a body.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/generation.h"
#include "llm/llm_errors.h"
#include "llm/sse.h"
#include "platform/log.h"

namespace tavrel::llm {

// Header fields in the order set; names compare without regard to ASCII letter case.
class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces a field of the same name (keeping its position) or appends one.
  void set(std::string_view name, std::string_view value);
  // Appends a field even when one of that name exists (a response may repeat one).
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  // The value of the first field of that name, or none.
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// Whether two header names are equal without regard to ASCII letter case.
bool headerNameEquals(std::string_view a, std::string_view b);

struct HTTPRequest {
  std::string url;
  // "GET" unless set; an empty method is logged as "?" and sent as GET.
  std::string method = "GET";
  HTTPHeaders headers;
  std::optional<std::string> body;
  // Seconds the whole exchange may take, head and body; 0 or less means no limit.
  double timeout = 60;
};

struct HTTPResponse {
  std::string url;
  int64_t status = 0;
  HTTPHeaders headers;

  std::optional<std::string> value(std::string_view name) const { return headers.value(name); }
};

// Carries requests. Implementations are shared between threads and must be thread-safe.
class HTTPSession {
 public:
  // Called once with the response head, before any body byte.
  using HeadHandler = std::function<void(const HTTPResponse&)>;
  // Called with each piece of the body in order; false stops reading (the transfer ends and
  // `bytes` returns normally).
  using BytesHandler = std::function<bool(std::string_view)>;

  virtual ~HTTPSession() = default;

  // One whole exchange. Throws `URLError` (`cancelled` when `stop` is requested or the
  // session is invalidated).
  virtual std::pair<std::string, HTTPResponse> data(const HTTPRequest& request,
                                                    std::stop_token stop) = 0;
  // The head first, then the body's bytes as they arrive; returns the head. Throws
  // `URLError` as `data` does; an exception thrown by a handler ends the transfer and
  // leaves this call unchanged.
  virtual HTTPResponse bytes(const HTTPRequest& request, const HeadHandler& onHead,
                             const BytesHandler& onBytes, std::stop_token stop) = 0;
  // Cancels every transfer in flight and refuses later ones (they fail as cancelled).
  virtual void invalidateAndCancel() = 0;

  // The process-wide libcurl session; it is never invalidated.
  static std::shared_ptr<HTTPSession> shared();
};

// The model layer's logger (category "llm").
namespace Log {
const platform::Logger& llm();
}

class HTTPTransport {
 public:
  struct RawReply {
    std::string body;
    HTTPResponse response;
  };
  // Receives the response head of a stream before its status is judged.
  using ResponseHandler = std::function<void(const HTTPResponse&)>;
  // Gives the error for a stream refused with a status outside 200 to 299 and its body.
  using StatusError = std::function<LLMError(const HTTPResponse&, const std::string& body)>;
  using EventHandler = std::function<void(const SSEEvent&)>;

  // The most of a refused stream's body kept for its error.
  static constexpr size_t maxErrorBodyBytes = 1 << 20;

  // With `ownsSession` the transport and its copies share one lifetime token, and the
  // session is invalidated (its transfers cancelled) when the last copy is destroyed.
  HTTPTransport(std::shared_ptr<HTTPSession> session, bool ownsSession);

  const std::shared_ptr<HTTPSession>& session() const { return session_; }
  bool ownsSession() const { return lifetime_ != nullptr; }

  // Sends the request and returns its body and head, whatever the status. Writes the debug
  // line "http <method> status=<n> model=<model> bytes=<n> ms=<n>" to `Log::llm()`;
  // `model` serves only that line. Throws `mapTransportError` of the session's failure.
  RawReply sendRaw(const HTTPRequest& request, std::string_view model, std::stop_token stop) const;

  // Sends the request and reads its body as server-sent events, handing each event to
  // `onEvent` as soon as it is complete. `onResponse` sees the head first; a status outside
  // 200 to 299 reads at most `maxErrorBodyBytes` of the body and throws what `statusError`
  // gives. A line longer than `SSEReader::maxLineBytes` ends the stream with
  // `badResponse`; a stop gives `cancelled`, a broken connection `mapTransportError` of it.
  // Exceptions thrown by the handlers pass through unchanged.
  void sseEvents(const HTTPRequest& request, std::string_view model,
                 const ResponseHandler& onResponse, const StatusError& statusError,
                 const EventHandler& onEvent, std::stop_token stop) const;

  // The seconds a response asks the client to wait ("Retry-After"): a decimal number
  // exactly as written (fractions and negatives kept), else an HTTP date
  // ("Sun, 06 Nov 1994 08:49:37 GMT") as the seconds from now until then (0 when past),
  // else none.
  static std::optional<double> retryAfter(const HTTPResponse& response);

  // Any failure as the model layer's error: an `LLMError` unchanged; a cancellation (the
  // stop token's `Cancelled`, or `URLError` -999) as `cancelled`; another `URLError` as
  // `transport` with its code in decimal; anything else as `transport` with the name of
  // its type (`Error::typeName()`, else the C++ type's name). Never the failure's text.
  static LLMError mapTransportError(const std::exception& error);
  static LLMError mapTransportError(std::exception_ptr error);

 private:
  struct SessionLifetime;
  std::shared_ptr<HTTPSession> session_;
  std::shared_ptr<SessionLifetime> lifetime_;
};

}  // namespace tavrel::llm
