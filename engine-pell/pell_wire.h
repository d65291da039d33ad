// What travels between the decision client and the hosted decision model.
//
// Request: the body of a prepared request is the JSON object
//
//   {"model": "vexolin-ai/pell", "state": …, "questions": …, "purpose": …, "prompt_version": …}
//
// written as Python's default json.dumps writes it (ASCII escapes, ", " and ": ",
// insertion order), posted to the gateway's decision endpoint by a `PellGatewayTransport`.
//
// Reply: HTTP 200 with a JSON object
//
//   {"answers": {...}, "model": "...", "usage": {"input_tokens": 12, "output_tokens": 3},
//    "provider_metadata": {"gateway": {"cost": 0.0012}}, "tavrel": {"request_id": "..."}}
//
// read leniently into a `PellResponse`: a member of the wrong kind is simply absent, and
// NaN, Infinity, -Infinity or a float beyond the double range (which Python's reader takes
// but an engine value cannot hold) become the non-finite marker string, so that the answers
// are flagged rather than the whole reply refused. Any other status maps to a
// `PellTransportError`: 429 with {"error": "limit_exceeded"} is the account's spending limit
// (`budget`), 429 otherwise is rate limiting and 503 or 504 unavailability, both with an
// optional "retry_after" delay in seconds taken from the body only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-pell/decision_journal.h"
#include "engine-pell/pell_errors.h"
#include "engine-pell/pell_request.h"

namespace tavrel::engine {

// The outcome of one HTTP exchange as a transport reports it.
struct PellHTTPResult {
  int64_t status = 0;
  std::string body;                 // the raw reply body
  std::optional<double> latencyMS;  // the exchange's duration
  friend bool operator==(const PellHTTPResult&, const PellHTTPResult&) = default;
};

// One answer set, from the gateway, a replayed journal row or a fake.
struct PellResponse {
  std::optional<PyJSON> answers;  // the reply's "answers", unchecked
  std::optional<std::string> model;
  std::optional<int64_t> inputTokens;   // never negative
  std::optional<int64_t> outputTokens;  // never negative
  std::optional<double> costUSD;        // may be NaN: the gateway stated a non-finite cost
  std::optional<std::string> requestID;
  std::optional<double> latencyMS;
  std::optional<PellDecisionRecord> replayed;    // the journal row a replay answered from
  std::vector<PellDecisionRecord> replayedRows;  // every answered row of the hash (replay)
  std::optional<std::string> bodyType;           // Python's type name of a reply that is no object
  bool answersNotFinite = false;                 // the answers held a non-finite number
};

// The HTTP exchange with the gateway's decision endpoint, implemented by the embedding
// application. post() sends the bytes unchanged as one request and returns the status,
// the raw body and the latency. A PellTransportError it throws reaches the decision call
// unchanged; any other error becomes a `failure`. May be called from several threads.
class PellGatewayTransport {
 public:
  virtual ~PellGatewayTransport() = default;
  virtual PellHTTPResult post(const std::string& body) = 0;
};

namespace PellWire {

// The non-finite marker: U+0000, U+F8FF, "pell:not-finite", U+0000 (18 code points).
extern const std::string nonFiniteMarker;

// Reads a reply body: PyJSON's reader, and when it refuses the body as `unsupported`, the
// same bytes after markNonFinite(). Throws the first reader error when nothing was
// rewritten or the rewritten copy fails too.
PyJSON parseUpstream(std::string_view bytes);
// One left-to-right pass replacing NaN, Infinity, -Infinity and float tokens that overflow
// the double range by the marker's JSON text; string literals are copied untouched.
// Nothing when nothing was replaced.
std::optional<std::string> markNonFinite(std::string_view bytes);
// The marker string anywhere in the value.
bool holdsNonFinite(const PyJSON& value);
// Python's float() of a JSON value: booleans, integers and doubles as numbers, strings as
// CPython 3.12's float(str) reads them; arrays, objects, null and unreadable text give
// nothing.
std::optional<double> pythonFloat(const PyJSON& value);
// CPython 3.12's float(str): surrounding white space, "_" between digits, any Unicode
// decimal digit, "nan", "inf" and "infinity" (any case, signed); nothing where Python
// raises ValueError.
std::optional<double> pythonFloat(std::string_view text);
// Python's type name: "bool", "int", "float" (also for the marker), "str", "list",
// "dict", "NoneType".
std::string pythonTypeName(const PyJSON& value);
// Reads a parsed reply into a response (see the file comment). Never fails.
PellResponse response(const PyJSON& upstream, std::optional<double> latencyMS);
// PyJSON::parse… of the bytes, then response().
PellResponse response(std::string_view upstreamBody, std::optional<double> latencyMS);
// The journalled error text of a transport error's kind: "<type>: <first 200 code points
// of the message>", or "http <status>: <first 200 bytes of the body, decoded with
// U+FFFD for invalid sequences>".
std::string errorText(const PellTransportError::Kind& kind);

}  // namespace PellWire

namespace PellClients {
// One exchange: writes the body, posts it and maps the outcome (see the file comment).
// Throws PellTransportError, or the body writer's error.
PellResponse gateway(PellGatewayTransport& transport, const PellRequest& request);
// Whether a body is a JSON object whose "error" is "limit_exceeded".
bool isBudget(std::string_view body);
// The body's top-level "retry_after" when it is a finite number above 0.
std::optional<double> retryAfter(std::string_view body);
}  // namespace PellClients

}  // namespace tavrel::engine
