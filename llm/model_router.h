// `ModelRouter`: the one object through which the system reaches language models.
//
// Callers never name a model. They name a `ModelRole`; the router looks the role up in its
// catalogue (`ModelsConfig`), takes the model assigned to it, and runs the call there:
//
//   ModelRouter router(gateway, ModelsConfig::defaultConfig(), onUsage);
//   ChatResponse r = router.complete(ModelRole::brief, {ChatMessage::user("…")}, {}, {});
//
// Building. A signed-in router holds one gateway client per catalogue entry, each a copy
// of the signed-in client with provider `gateway` and the entry's name as id (the entry's
// capabilities, else the client's). A signed-out router (`signedOut`) has no models: it
// keeps the catalogue, so role questions (`isBatch`) still answer, but every call fails
// with "Sign in to use Tavrel's models". Fallback models are removed from the catalogue
// when a router is built: all attempts of a call go to the role's one model.
//
// Wire roles. Chat, streaming and decisions for a role the catalogue does not assign
// travel under an older role that it does (`wireAliases`, one step only); the usage is
// still reported under the role the caller asked for.
//
// Every call (see retry_policy.h): before each attempt the provider's monthly token cap
// is tested (`SpendMeter`; a capped provider fails with "spend cap" and nothing is sent);
// transient failures are retried on the same model with back-off; a finished call is
// metered: its usage goes to the spend meter and, with its cost from the catalogue's
// prices, to the usage sink as a `UsageEvent`, on the calling thread.
//
// Errors of the lookups (all `LLMError::notSupported`):
//   no role <role> in models.json                  the catalogue does not assign the role
//   Sign in to use Tavrel's models                 signed out
//   no model "<name>" in the routing table         the assigned name is not in the table
//   model "<name>" cannot decide                   the model takes no decisions
//   no <provider> model for role <role> in models.json   (batch jobs of another provider)
//
// The router is immutable after construction and shared by concurrent callers without
// locking; the spend meter serialises itself. Calls run on the calling thread, take a
// `std::stop_token`, and are timed inside the current `GestureTiming` when there is one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "llm/gateway_model.h"
#include "llm/language_model.h"
#include "llm/models.h"
#include "llm/retry_policy.h"
#include "llm/spend_meter.h"
#include "platform/clock.h"

namespace tavrel::llm {

// Where a router takes time and waits from; tests fix them. Unset members use the process's
// wall clock, real sleeps and the system's random source.
struct RouterEnvironment {
  const platform::WallClock* clock = nullptr;
  Sleeper sleeper;
  JitterSource jitter;
};

class ModelRouter {
 public:
  // Receives one event per metered call; called on the calling thread, from any thread.
  using UsageSink = std::function<void(const UsageEvent&)>;
  // Model name to model.
  using ModelTable = std::map<std::string, std::shared_ptr<LanguageModel>>;
  using PriceTable = std::unordered_map<ModelRef, ModelPrice, ModelRefHash>;

  using Environment = RouterEnvironment;

  struct SignedOut {};
  static constexpr SignedOut signedOut{};

  static constexpr std::string_view signInRequired = "Sign in to use Tavrel's models";

  // A working router over the signed-in client; the default retry policy.
  ModelRouter(const GatewayModel& gateway, const ModelsConfig& config, UsageSink usageSink = {},
              Environment environment = {});
  // A signed-out router.
  ModelRouter(SignedOut, const ModelsConfig& config, UsageSink usageSink = {},
              Environment environment = {});
  ModelRouter(SignedOut, const ModelsConfig& config, RetryPolicy retry, UsageSink usageSink = {},
              Environment environment = {});
  // A router over models the host supplies itself (no gateway client: a missing model
  // reads as signed out, and web search is refused).
  ModelRouter(ModelTable models, const ModelsConfig& config, RetryPolicy retry,
              UsageSink usageSink = {}, Environment environment = {});

  ModelRouter(const ModelRouter&) = delete;
  ModelRouter& operator=(const ModelRouter&) = delete;

  const ModelsConfig& config() const { return config_; }
  // The meter is shared state of its own; it locks itself.
  SpendMeter& spend() const { return spend_; }
  const RetryPolicy& retry() const { return retry_; }
  bool isGateway() const { return gateway_.has_value(); }
  const PriceTable& prices() const { return prices_; }
  // The providers of the models in the table: {gateway} signed in, empty signed out.
  std::set<ProviderID> configuredProviders() const;

  // ---- Lookups --------------------------------------------------------------------------

  const RoleAssignment& assignment(ModelRole role) const;
  // The role's model; a gateway client comes bound to the role.
  std::shared_ptr<LanguageModel> model(ModelRole role) const;
  // The role's batch flag; false for a role the catalogue does not assign.
  bool isBatch(ModelRole role) const;
  // The role itself when assigned, else its alias when that is assigned (a debug line
  // "role <r> sent as <alias>: not in the served table yet"), else the role.
  ModelRole wireRole(ModelRole role) const;
  // The decision model of the role's wire role, bound to it.
  std::shared_ptr<DecisionModel> decisionModel(ModelRole role) const;
  bool hasDecider(ModelRole role) const;

  // The alias of each role that older served tables do not assign.
  static const std::map<ModelRole, ModelRole>& wireAliases();
  static bool isRetryable(const LLMError& error) { return llm::isRetryable(error); }

  // ---- Calls ----------------------------------------------------------------------------

  // A chat for the role. A lone audio part for a model that transcribes but cannot hear is
  // answered by a transcription (not metered). Refuses images and audio the model cannot
  // take before anything is sent.
  ChatResponse complete(ModelRole role, const std::vector<ChatMessage>& messages,
                        const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                        std::stop_token stop = {}) const;
  // The answer's events, delivered to `sink` on the calling thread. A failed attempt is
  // tried again only while nothing but progress has reached `sink`; the finished reply is
  // metered before its event is passed on. A stop ends the call with `cancelled`; an
  // exception thrown by `sink` ends it unchanged. Inside a timed gesture the round writes
  // one `ModelStreamTiming` line.
  void stream(ModelRole role, const std::vector<ChatMessage>& messages,
              const std::vector<ToolSpec>& tools, const GenerationOptions& options,
              const StreamSink& sink, std::stop_token stop = {}) const;
  // Asks the decision model of the request's role (`serverError` and `transport` are
  // retried, `rateLimited` is not); the answers must fit the questions, else
  // badResponse("decision: <what does not fit>"), after metering.
  DecisionResponse decide(const DecisionRequest& request, std::stop_token stop = {}) const;
  DecisionResponse decide(ModelRole role, JSONValue state, DecisionQuestions questions,
                          std::optional<std::string> modelPin, std::stop_token stop = {}) const;
  // Embeddings under the role `embeddings`.
  EmbeddingResponse embed(const std::vector<std::string>& texts, std::stop_token stop = {}) const;
  // One attempt after the capability and spend checks; nothing is metered.
  BatchJob submitBatch(ModelRole role, const std::vector<BatchRequest>& requests,
                       std::stop_token stop = {}) const;
  BatchJob pollBatch(ModelRole role, const BatchJob& job, std::stop_token stop = {}) const;
  // Meters each result that carries a response (batch true).
  std::vector<BatchResult> collectBatch(ModelRole role, const BatchJob& job,
                                        std::stop_token stop = {}) const;
  // Not metered.
  TranscriptionResult transcribe(ModelRole role, const TranscriptionRequest& request,
                                 std::stop_token stop = {}) const;
  // Straight to the signed-in client: no role, no spend check, no retry, no metering.
  WebSearchResult webSearch(const std::string& query, const std::optional<std::string>& locale,
                            std::stop_token stop = {}) const;

  // Why the role's model cannot take audio input, or none when it can (directly or through
  // a transcription).
  std::optional<std::string> audioRefusal(ModelRole role) const;

  // Throw `notSupported` with the texts below at the first message carrying images (or
  // audio) when the model cannot take them; `key` is the model's name in the table.
  static void checkImages(const std::vector<ChatMessage>& messages, const LanguageModel& model,
                          const std::string& key);
  static void checkAudio(const std::vector<ChatMessage>& messages, const LanguageModel& model,
                         const std::string& key);
  static std::string imagesNotSupported(const std::string& model);
  static std::string audioNotSupported(const std::string& model);
  static std::string transcriptionNotSupported(const std::string& model);

  // ---- Builders -------------------------------------------------------------------------

  // The catalogue with every role's fallback removed.
  static ModelsConfig gatewayRouting(const ModelsConfig& config);
  static ModelTable buildGateway(const std::map<std::string, ModelEntry>& models,
                                 const GatewayModel& gateway);
  // Price per (provider, provider model name); of two entries with one key, the first name
  // in sorted order wins.
  static PriceTable priceTable(const std::map<std::string, ModelEntry>& models);

 private:
  struct Resolved {
    std::shared_ptr<LanguageModel> model;
    const std::string* primary;
  };
  // The model under the assignment's primary name, bound to `bindAs`; throws `unavailable`.
  Resolved resolve(const RoleAssignment& assignment, ModelRole bindAs) const;
  std::shared_ptr<LanguageModel> model(ModelRole role, ProviderID provider) const;
  std::shared_ptr<DecisionModel> wiredDecisionModel(ModelRole wired) const;
  std::string unavailable(const std::string& name) const;

  double now() const;
  // Throws "spend cap" when the provider has reached its monthly cap.
  void checkSpend(ProviderID provider) const;
  AttemptLoop loop(const ModelRef& ref, bool decision) const;
  void meter(const std::optional<Usage>& usage, const ModelRef& model,
             std::optional<ModelRole> role, bool batch) const;
  std::optional<ChatResponse> transcriptionBridge(const std::vector<ChatMessage>& messages,
                                                  const std::shared_ptr<LanguageModel>& model,
                                                  std::stop_token stop) const;
  void streamAttempts(ModelRole role, const std::vector<ChatMessage>& messages,
                      const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                      const StreamSink& sink, bool& consumerStopped, std::stop_token stop) const;

  ModelsConfig config_;
  mutable SpendMeter spend_;
  ModelTable models_;
  std::optional<GatewayModel> gateway_;
  RetryPolicy retry_;
  UsageSink usageSink_;
  PriceTable prices_;
  const platform::WallClock* clock_;
  Sleeper sleeper_;
  JitterSource jitter_;
};

}  // namespace tavrel::llm
