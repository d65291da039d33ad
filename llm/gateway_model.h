// `GatewayModel`: the client of the hosted model gateway for one served model.
//
// The model router holds one client per catalogue entry and hands each call a copy bound
// to the caller's role (`forRole`). A client is immutable and may be used from any number
// of threads at once; copies share the transport and so the session and its lifetime.
//
// Every request goes out through one frame (`makeRequest`): the base URL's path (one
// trailing "/" dropped) followed by the operation's path, the operation's query items, and
// these headers:
//
//   Accept: <the operation's>
//   X-Tavrel-App-Version: <config.appVersion>              always, empty included
//   X-Tavrel-Analytics-Environment: <the variable's value>  when TAVREL_ANALYTICS_ENVIRONMENT
//                                                           is set, empty included
//   Content-Type: application/json                          with a body only
//   Authorization: Bearer <token>                           with an auth provider
//   <extra headers of the auth provider>                    replacing any of the above
//
// The base URL must use https unless its host is a loopback address; any other base URL
// fails every request with `badResponse("gateway baseURL must use https")` before anything
// is sent, so the bearer token never travels in the clear.
//
// Replies: every status comes back from the transport; this client judges it. A status
// outside 200 to 299 becomes an `LLMError` through `error(body:status:retryAfter:)` (the
// body's "error" code first, then the status). The account allowances in the response
// headers ("X-Tavrel-Tokens-Remaining-Month", ...) go to `onUsage` for every response that
// carries one, whatever its status, before the status is judged, on the calling thread.
//
// The endpoints (all under the base URL):
//   POST /v1/llm/chat, /v1/llm/structured   complete()         JSON reply
//   POST /v1/llm/chat with "stream": true   stream()           server-sent events
//   POST /v1/llm/embed                      embed()
//   POST /v1/llm/batch, GET /v1/llm/batch/<id>[/results]   submitBatch, pollBatch, collectBatch
//   POST /v1/llm/decide                     decide()
//   GET  /v1/config                         fetchRouting()
//   POST /v1/transcribe, /v1/search         transcribe(), webSearch()
//   /v1/engine/...                          engine*() and postEnginePell(): raw status and bytes
//
// Time-outs limit the whole exchange: 120 s for completions and the plain exchanges, 300 s
// for web search, one day for a stream, 20 to 60 s for the engine endpoints.
//
// Secrets: the bearer token is read from the auth provider for every request and set only
// in the "Authorization" header. No log line, error text or description carries a header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/batch.h"
#include "llm/gateway_values.h"
#include "llm/http_transport.h"
#include "llm/language_model.h"
#include "platform/url_components.h"

namespace tavrel::llm {

// Where the account's bearer token comes from; implemented by the host. Both operations
// are called for every request, possibly from several threads at once. A failure that is
// an `LLMError` fails the request unchanged, a `URLError` as `mapTransportError` gives it,
// a cancellation as `cancelled`, anything else as `unauthorized`.
class GatewayAuthProvider {
 public:
  virtual ~GatewayAuthProvider() = default;
  virtual std::string bearerToken(std::stop_token stop) = 0;
  // Headers to add to the request as built so far (its "Authorization" header included);
  // each replaces a header of the same name.
  virtual std::vector<std::pair<std::string, std::string>> extraHeaders(const HTTPRequest& request,
                                                                        std::stop_token stop) = 0;
};

// The refusal codes by which the gateway turns a request down for account reasons.
namespace GatewayRefusal {
inline constexpr std::string_view featureOff = "feature_off";      // notSupported("feature_off")
inline constexpr std::string_view budgetPaused = "budget_paused";  // limitExceeded scope
}  // namespace GatewayRefusal

// Which build is running, as recorded when the library was built. This build records
// none of the three, so each is absent.
namespace TavrelBuildIdentity {
std::optional<std::string> buildID();
std::optional<std::string> sourceRevision();
std::optional<std::string> sourceTree();
}  // namespace TavrelBuildIdentity

class GatewayModel final : public TranscribingModel, public DecisionModel {
 public:
  // Receives the allowances of each response that reports one.
  using UsageCallback = std::function<void(const GatewayUsageSnapshot&)>;
  // Runs just before an engine request is sent; it may delay the send or, by throwing,
  // prevent it.
  using BeforeSend = std::function<void(std::stop_token)>;

  static constexpr double completionTimeout = 120;
  static constexpr double exchangeTimeout = 120;
  static constexpr double webSearchTimeout = 300;
  static constexpr double streamTimeout = 86'400;
  static constexpr double engineEventsTimeout = 30;
  static constexpr double engineProxyTimeout = 60;
  static constexpr double enginePellTimeout = 20;

  // With `ownsSession`, the session is invalidated (its transfers cancelled) when the last
  // copy of this client is destroyed. Without `auth`, requests carry no authorisation.
  GatewayModel(GatewayConfig config, std::shared_ptr<GatewayAuthProvider> auth, ModelRef ref,
               std::optional<ModelRole> role, ModelCapabilities capabilities,
               std::shared_ptr<HTTPSession> session, bool ownsSession, UsageCallback onUsage);

  // This client with `role` in place of its own; it shares the transport.
  GatewayModel forRole(ModelRole role) const;
  // A client for another served model: this one's configuration, auth provider, usage
  // callback and session, with `ref` and `capabilities` of its own and no role. It uses
  // the session without owning it (it never invalidates it).
  GatewayModel forModel(ModelRef ref, ModelCapabilities capabilities) const;

  ModelRef ref() const override { return ref_; }
  ModelCapabilities capabilities() const override { return capabilities_; }
  const GatewayConfig& config() const { return config_; }
  const std::optional<ModelRole>& role() const { return role_; }
  const HTTPTransport& http() const { return http_; }

  // ---- The frame ------------------------------------------------------------------------

  // Builds a request (see the header comment). `path` begins with "/" and is plain text;
  // it is percent-encoded as a URL path. Throws `LLMError` ("gateway baseURL is not a
  // valid URL", "gateway baseURL must use https", "could not build a URL for <path>") or
  // the auth provider's mapped failure.
  HTTPRequest makeRequest(std::string_view path, std::string_view method,
                          const std::vector<platform::URLQueryItem>& query,
                          std::optional<std::string> body, std::string_view accept, double timeout,
                          std::stop_token stop = {}) const;
  // A POST of `body` (compact JSON, keys sorted) with a JSON reply.
  JSONValue post(std::string_view path, const JSONValue& body, double timeout,
                 std::stop_token stop = {}) const;
  // A GET with a JSON reply (time-out 120 s).
  JSONValue get(std::string_view path, const std::vector<platform::URLQueryItem>& query,
                std::stop_token stop = {}) const;
  // Sends a built request: reports its allowances, throws the mapped error of a status
  // outside 200 to 299, and gives its JSON body (`badResponse("response was not JSON")`
  // when it is none).
  JSONValue send(const HTTPRequest& request, std::stop_token stop = {}) const;

  // The error of an unsuccessful reply: the body's "error" code (compared exactly) decides
  // first, then the status; a number "retry_after" in the body beats `retryAfter`.
  static LLMError error(const JSONValue& body, int64_t status, std::optional<double> retryAfter);
  // The four allowances of a response's headers, stamped `at` (seconds since 1970).
  static GatewayUsageSnapshot snapshot(const HTTPResponse& response, double at);

  // ---- Chat -----------------------------------------------------------------------------

  using LanguageModel::complete;
  using LanguageModel::stream;

  // POST /v1/llm/chat, or /v1/llm/structured when the options carry a JSON schema.
  ChatResponse complete(const std::vector<ChatMessage>& messages,
                        const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                        std::stop_token stop) override;
  ChatResponse complete(const std::vector<ChatMessage>& messages,
                        const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                        double timeout, std::stop_token stop);
  // The members "role", "messages", "tools" (when any) and "options" (when any is set).
  JSONValue requestBody(const std::vector<ChatMessage>& messages,
                        const std::vector<ToolSpec>& tools, const GenerationOptions& options) const;
  // The options object (member names as the options are named), none when nothing is set.
  static std::optional<JSONValue> encode(const GenerationOptions& options);
  // A chat reply: requires a string "text"; tool calls from "tool_calls" else "toolCalls";
  // an unknown finish is `other`; `fallback` when the reply names no known model.
  static ChatResponse parse(const JSONValue& json, const ModelRef& fallback);
  static std::optional<Usage> usage(const JSONValue* json);
  static std::optional<ModelRef> model(const JSONValue* json);
  static std::optional<ProviderBlocks> providerBlocks(const JSONValue* json);

  // Streams the answer of POST /v1/llm/chat ("stream": true) to `sink`, event by event on
  // the calling thread. The only allowance report is at the response head. A failure ends
  // the call with `mapTransportError` of it after the events already delivered; an
  // exception thrown by `sink` passes through unchanged.
  void stream(const std::vector<ChatMessage>& messages, const std::vector<ToolSpec>& tools,
              const GenerationOptions& options, const StreamSink& sink,
              std::stop_token stop) override;
  // One server-sent event as a stream event, or none for events that carry nothing.
  static std::optional<StreamEvent> streamEvent(const SSEEvent& event, const ModelRef& fallback);
  // A progress event from {"text": ...} with the text trimmed; none when it is empty.
  static std::optional<StreamEvent> progress(const JSONValue& json);

  // ---- Embeddings and batches -----------------------------------------------------------

  EmbeddingResponse embed(const std::vector<std::string>& texts, std::stop_token stop) override;
  BatchJob submitBatch(const std::vector<BatchRequest>& requests, std::stop_token stop) override;
  BatchJob pollBatch(const BatchJob& job, std::stop_token stop) override;
  std::vector<BatchResult> collectBatch(const BatchJob& job, std::stop_token stop) override;
  // A batch job object; `badResponse("batch job was not in the expected shape")` otherwise.
  static BatchJob job(const JSONValue& json);
  // The job handed back as query items: role, provider, state, submitted_at, result_ref.
  static std::vector<platform::URLQueryItem> jobQuery(const BatchJob& job,
                                                      std::optional<ModelRole> role);
  // "/v1/llm/batch/" and the id percent-encoded as one path segment.
  static std::string jobPath(const BatchJob& job);

  // ---- Decisions ------------------------------------------------------------------------

  // POST /v1/llm/decide with the request's JSON, its role replaced by this client's.
  DecisionResponse decide(const DecisionRequest& request, std::stop_token stop) override;
  // The error of an unsuccessful decide reply (`response` may be null: no Retry-After).
  static LLMError decisionError(int64_t status, std::string_view data,
                                const HTTPResponse* response);

  // ---- Served routing -------------------------------------------------------------------

  // GET /v1/config: the catalogue, plan, status and feature flags of the account.
  GatewayRouting fetchRouting(std::stop_token stop = {});

  // ---- Transcription and web search -----------------------------------------------------

  TranscriptionResult transcribe(const TranscriptionRequest& request,
                                 std::stop_token stop) override;
  WebSearchResult webSearch(const std::string& query, const std::optional<std::string>& locale,
                            std::stop_token stop = {});
  static JSONValue encode(const TranscriptionRequest& request, std::optional<ModelRole> role);
  static TranscriptionResult transcription(const JSONValue& json);
  static WebSearchResult webSearchResult(const JSONValue& json);

  // ---- Engine endpoints -----------------------------------------------------------------
  // Each needs an auth provider (else `unauthorized`, nothing sent), runs `beforeSend`
  // (when given) after building the request, and returns the status and body unchanged,
  // whatever the status. No allowance is read.

  EngineEventsExchange engineEvents(const std::optional<std::string>& after, int64_t limit,
                                    const BeforeSend& beforeSend, std::stop_token stop = {});
  EngineEventsExchange engineAck(const std::string& cursor, const BeforeSend& beforeSend,
                                 std::stop_token stop = {});
  EngineEventsExchange engineProxy(std::string body, const BeforeSend& beforeSend,
                                   std::stop_token stop = {});
  EngineEventsExchange engineStatus(const BeforeSend& beforeSend, std::stop_token stop = {});
  EngineEventsExchange engineGcalSync(std::string body, const BeforeSend& beforeSend,
                                      std::stop_token stop = {});
  EngineEventsExchange engineSubscribe(std::stop_token stop = {});
  EngineEventsExchange engineDeleteQueue(std::stop_token stop = {});
  // POST /v1/engine/pell; `latencyMS` covers the exchange alone (not the hook).
  EnginePellExchange postEnginePell(std::string body, const BeforeSend& beforeSend,
                                    std::stop_token stop = {});
  // The request of `postEnginePell`, built but not sent.
  HTTPRequest enginePellRequest(std::string body, std::stop_token stop = {});

 private:
  HTTPRequest frame(std::string_view path, bool pathEncoded, std::string_view method,
                    const std::vector<platform::URLQueryItem>& query,
                    std::optional<std::string> body, std::string_view accept, double timeout,
                    std::stop_token stop) const;
  JSONValue getEncoded(std::string_view encodedPath,
                       const std::vector<platform::URLQueryItem>& query,
                       std::stop_token stop) const;
  void reportUsage(const HTTPResponse& response) const;
  EngineEventsExchange engineExchange(std::string_view path, std::string_view method,
                                      const std::vector<platform::URLQueryItem>& query,
                                      std::optional<std::string> body, double timeout,
                                      const BeforeSend& beforeSend, std::stop_token stop);

  ModelRef ref_;
  ModelCapabilities capabilities_;
  GatewayConfig config_;
  std::shared_ptr<GatewayAuthProvider> auth_;
  std::optional<ModelRole> role_;
  HTTPTransport http_;
  UsageCallback onUsage_;
};

// A reply's number as a whole count: cut toward zero and held within the signed 64-bit
// range; 0 when it is not finite.
int64_t wholeNumber(double d);

// The text of an error reply's body for the error mapping: the bytes parsed as JSON when
// they are UTF-8 JSON, else an empty object.
JSONValue errorBodyJSON(std::string_view data);

}  // namespace tavrel::llm
