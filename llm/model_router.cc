#include "llm/model_router.h"

#include <algorithm>
#include <exception>

#include "llm/gesture_timing.h"
#include "llm/http_transport.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {

namespace {

const platform::WallClock& clockOf(const ModelRouter::Environment& environment) {
  return environment.clock ? *environment.clock : platform::wallClock();
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A gateway client bound to `role`; any other model unchanged.
std::shared_ptr<LanguageModel> bind(const std::shared_ptr<LanguageModel>& model, ModelRole role) {
  if (auto* gateway = dynamic_cast<GatewayModel*>(model.get()))
    return std::make_shared<GatewayModel>(gateway->forRole(role));
  return model;
}

// The gesture's model phase for the length of one call, when a gesture is being timed.
class ModelSpan {
 public:
  ModelSpan() : timing_(GestureTiming::current()) {
    if (timing_) id_ = timing_->begin(GestureTiming::Phase::model);
  }
  ~ModelSpan() {
    if (timing_) timing_->end(id_);
  }
  ModelSpan(const ModelSpan&) = delete;
  ModelSpan& operator=(const ModelSpan&) = delete;

 private:
  std::shared_ptr<GestureTiming> timing_;
  std::optional<std::string> id_;
};

// Closes a stream round's timing with the way the call ended.
void finishTiming(ModelStreamTiming& timing, std::exception_ptr error, bool cancelled) {
  if (cancelled) {
    LLMError c = LLMError::cancelled();
    timing.finish(&c);
    return;
  }
  if (!error) {
    timing.finish(nullptr);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    timing.finish(&e);
  } catch (...) {
    LLMError unknown = LLMError::transport("unknown");
    timing.finish(&unknown);
  }
}

}  // namespace

// ---- Building -------------------------------------------------------------------------------

ModelRouter::ModelRouter(const GatewayModel& gateway, const ModelsConfig& config,
                         UsageSink usageSink, Environment environment)
    : config_(gatewayRouting(config)),
      spend_(config_.spendCaps, clockOf(environment).now()),
      models_(buildGateway(config_.models, gateway)),
      gateway_(gateway),
      retry_(),
      usageSink_(std::move(usageSink)),
      prices_(priceTable(config_.models)),
      clock_(&clockOf(environment)),
      sleeper_(environment.sleeper ? std::move(environment.sleeper) : systemSleeper()),
      jitter_(environment.jitter ? std::move(environment.jitter) : systemJitter()) {}

ModelRouter::ModelRouter(SignedOut, const ModelsConfig& config, UsageSink usageSink,
                         Environment environment)
    : ModelRouter(signedOut, config, RetryPolicy{}, std::move(usageSink), std::move(environment)) {}

ModelRouter::ModelRouter(SignedOut, const ModelsConfig& config, RetryPolicy retry,
                         UsageSink usageSink, Environment environment)
    : ModelRouter(ModelTable{}, config, retry, std::move(usageSink), std::move(environment)) {}

ModelRouter::ModelRouter(ModelTable models, const ModelsConfig& config, RetryPolicy retry,
                         UsageSink usageSink, Environment environment)
    : config_(gatewayRouting(config)),
      spend_(config_.spendCaps, clockOf(environment).now()),
      models_(std::move(models)),
      retry_(retry),
      usageSink_(std::move(usageSink)),
      prices_(priceTable(config_.models)),
      clock_(&clockOf(environment)),
      sleeper_(environment.sleeper ? std::move(environment.sleeper) : systemSleeper()),
      jitter_(environment.jitter ? std::move(environment.jitter) : systemJitter()) {}

ModelsConfig ModelRouter::gatewayRouting(const ModelsConfig& config) {
  ModelsConfig routed = config;
  for (auto& [role, assignment] : routed.roles) assignment.fallback.reset();
  return routed;
}

ModelRouter::ModelTable ModelRouter::buildGateway(const std::map<std::string, ModelEntry>& models,
                                                  const GatewayModel& gateway) {
  ModelTable table;
  for (const auto& [name, entry] : models) {
    // Every entry is served through the gateway, whatever provider it names.
    table[name] = std::make_shared<GatewayModel>(gateway.forModel(
        ModelRef{ProviderID::gateway, name}, entry.capabilities.value_or(gateway.capabilities())));
  }
  return table;
}

ModelRouter::PriceTable ModelRouter::priceTable(const std::map<std::string, ModelEntry>& models) {
  PriceTable prices;
  // std::map walks the names in ascending byte order, so the first name wins a shared key.
  for (const auto& [name, entry] : models) {
    if (!entry.pricePerMillion) continue;
    std::optional<std::string> providerName = entry.providerModelName();
    if (!providerName) continue;
    prices.try_emplace(ModelRef{entry.provider, *providerName}, *entry.pricePerMillion);
  }
  return prices;
}

std::set<ProviderID> ModelRouter::configuredProviders() const {
  std::set<ProviderID> providers;
  for (const auto& [name, model] : models_) providers.insert(model->ref().provider);
  return providers;
}

// ---- Lookups --------------------------------------------------------------------------------

const std::map<ModelRole, ModelRole>& ModelRouter::wireAliases() {
  using R = ModelRole;
  static const std::map<ModelRole, ModelRole> aliases = {
      {R::memorySelect, R::followupTriage}, {R::memoryJudge, R::flowJudge},
      {R::intentAct, R::actGate},           {R::windowRead, R::flowSensor},
      {R::nextStep, R::intentAct},          {R::writingFast, R::brief},
      {R::writingMini, R::dictationFormat}, {R::citationSupport, R::searchRerank},
      {R::assistantFast, R::brief},         {R::workPlan, R::brief},
      {R::workScreenTasks, R::brief},       {R::workDone, R::followupTriage},
      {R::workCommand, R::nextStep},        {R::workContext, R::brief},
      {R::workCategories, R::brief},        {R::assistantClaude, R::assistant},
  };
  return aliases;
}

const RoleAssignment& ModelRouter::assignment(ModelRole role) const {
  auto it = config_.roles.find(role);
  if (it == config_.roles.end())
    throw LLMError::notSupported("no role " + std::string(rawValue(role)) + " in models.json");
  return it->second;
}

std::string ModelRouter::unavailable(const std::string& name) const {
  if (!gateway_) return std::string(signInRequired);
  return "no model " + quoted(name) + " in the routing table";
}

ModelRouter::Resolved ModelRouter::resolve(const RoleAssignment& assignment,
                                           ModelRole bindAs) const {
  auto it = models_.find(assignment.primary);
  if (it == models_.end()) throw LLMError::notSupported(unavailable(assignment.primary));
  return Resolved{bind(it->second, bindAs), &assignment.primary};
}

std::shared_ptr<LanguageModel> ModelRouter::model(ModelRole role) const {
  return resolve(assignment(role), role).model;
}

bool ModelRouter::isBatch(ModelRole role) const {
  auto it = config_.roles.find(role);
  return it != config_.roles.end() && it->second.batch;
}

ModelRole ModelRouter::wireRole(ModelRole role) const {
  if (config_.roles.count(role)) return role;
  auto alias = wireAliases().find(role);
  if (alias == wireAliases().end()) return role;
  if (!config_.roles.count(alias->second)) return role;
  Log::llm().debug("role " + std::string(rawValue(role)) + " sent as " +
                   std::string(rawValue(alias->second)) + ": not in the served table yet");
  return alias->second;
}

std::shared_ptr<DecisionModel> ModelRouter::wiredDecisionModel(ModelRole wired) const {
  const RoleAssignment& a = assignment(wired);
  std::shared_ptr<LanguageModel> model = resolve(a, wired).model;
  if (auto* decider = dynamic_cast<DecisionModel*>(model.get()))
    return std::shared_ptr<DecisionModel>(model, decider);
  throw LLMError::notSupported("model " + quoted(a.primary) + " cannot decide");
}

std::shared_ptr<DecisionModel> ModelRouter::decisionModel(ModelRole role) const {
  return wiredDecisionModel(wireRole(role));
}

bool ModelRouter::hasDecider(ModelRole role) const {
  try {
    decisionModel(role);
    return true;
  } catch (const LLMError&) {
    return false;
  }
}

std::shared_ptr<LanguageModel> ModelRouter::model(ModelRole role, ProviderID provider) const {
  const RoleAssignment& a = assignment(role);
  auto it = models_.find(a.primary);
  if (it != models_.end()) {
    ProviderID own = it->second->ref().provider;
    // A job of another provider is reached again through the gateway, which serves them all.
    if (own == provider || (gateway_ && own == ProviderID::gateway)) return bind(it->second, role);
  }
  throw LLMError::notSupported("no " + std::string(rawValue(provider)) + " model for role " +
                               std::string(rawValue(role)) + " in models.json");
}

// ---- Attempts and metering ------------------------------------------------------------------

double ModelRouter::now() const { return clock_->now(); }

void ModelRouter::checkSpend(ProviderID provider) const {
  if (spend_.isCapped(provider, now())) throw LLMError::notSupported("spend cap");
}

AttemptLoop ModelRouter::loop(const ModelRef& ref, bool decision) const {
  AttemptLoop l;
  l.policy = &retry_;
  l.limit = retry_.attempts;
  l.modelID = ref.id;
  ProviderID provider = ref.provider;
  l.beforeAttempt = [this, provider] { checkSpend(provider); };
  l.sleeper = &sleeper_;
  l.jitter = &jitter_;
  l.decision = decision;
  return l;
}

void ModelRouter::meter(const std::optional<Usage>& usage, const ModelRef& model,
                        std::optional<ModelRole> role, bool batch) const {
  spend_.record(usage, model, now());
  if (!usageSink_) return;
  int64_t input = usage ? usage->inputTokens() : 0;
  int64_t output = usage ? usage->outputTokens() : 0;
  int64_t cached = usage ? usage->cachedInputTokens().value_or(0) : 0;
  std::optional<int64_t> cost;
  auto price = prices_.find(model);
  if (price != prices_.end()) cost = price->second.costMicros(input, output);
  UsageEvent event(now(), model.provider, model.id, role, input, output, cached, cost, batch);
  // Metering never changes the outcome of the call.
  try {
    usageSink_(event);
  } catch (...) {
    Log::llm().error("usage sink failed");
  }
}

// ---- Capability checks ----------------------------------------------------------------------

std::string ModelRouter::imagesNotSupported(const std::string& model) {
  return "model " + quoted(model) +
         " cannot take images (models.json: \"supports_images\" is false)";
}

std::string ModelRouter::audioNotSupported(const std::string& model) {
  return "model " + quoted(model) + " cannot take audio (models.json: \"supports_audio\" is false)";
}

std::string ModelRouter::transcriptionNotSupported(const std::string& model) {
  return "model " + quoted(model) +
         " cannot transcribe (models.json: \"supports_transcription\" is false)";
}

void ModelRouter::checkImages(const std::vector<ChatMessage>& messages, const LanguageModel& model,
                              const std::string& key) {
  if (model.capabilities().supportsImages) return;
  for (const ChatMessage& m : messages)
    if (!m.images().empty()) throw LLMError::notSupported(imagesNotSupported(key));
}

void ModelRouter::checkAudio(const std::vector<ChatMessage>& messages, const LanguageModel& model,
                             const std::string& key) {
  if (model.capabilities().supportsAudio) return;
  for (const ChatMessage& m : messages)
    if (!m.audio().empty()) throw LLMError::notSupported(audioNotSupported(key));
}

std::optional<std::string> ModelRouter::audioRefusal(ModelRole role) const {
  auto it = config_.roles.find(role);
  if (it == config_.roles.end())
    return "no role " + std::string(rawValue(role)) + " in the routing table";
  auto model = models_.find(it->second.primary);
  if (model == models_.end()) return unavailable(it->second.primary);
  ModelCapabilities c = model->second->capabilities();
  if (!c.supportsAudio && !c.supportsTranscription) return audioNotSupported(it->second.primary);
  return std::nullopt;
}

// ---- Calls ----------------------------------------------------------------------------------

std::optional<ChatResponse> ModelRouter::transcriptionBridge(
    const std::vector<ChatMessage>& messages, const std::shared_ptr<LanguageModel>& model,
    std::stop_token stop) const {
  ModelCapabilities c = model->capabilities();
  if (!c.supportsTranscription || c.supportsAudio) return std::nullopt;
  auto* transcriber = dynamic_cast<TranscribingModel*>(model.get());
  if (!transcriber) return std::nullopt;
  std::vector<AudioPart> parts;
  for (const ChatMessage& m : messages)
    for (AudioPart& a : m.audio()) parts.push_back(std::move(a));
  if (parts.size() != 1) return std::nullopt;
  TranscriptionRequest request;
  request.audio = std::move(parts[0].data);
  request.mediaType = std::move(parts[0].mediaType);
  request.language = std::move(parts[0].language);
  request.durationMilliseconds = parts[0].durationMilliseconds;
  std::optional<TranscriptionResult> result;
  runAttempts(
      loop(model->ref(), false), [&] { result.emplace(transcriber->transcribe(request, stop)); },
      stop);
  ChatResponse response;
  response.text = std::move(result->text);
  response.finish = FinishReason::stop;
  response.model = model->ref();
  return response;
}

ChatResponse ModelRouter::complete(ModelRole role, const std::vector<ChatMessage>& messages,
                                   const std::vector<ToolSpec>& tools,
                                   const GenerationOptions& options, std::stop_token stop) const {
  ModelSpan span;
  ModelRole wired = wireRole(role);
  Resolved r = resolve(assignment(wired), wired);
  if (auto bridged = transcriptionBridge(messages, r.model, stop)) return std::move(*bridged);
  checkImages(messages, *r.model, *r.primary);
  checkAudio(messages, *r.model, *r.primary);
  std::optional<ChatResponse> response;
  runAttempts(
      loop(r.model->ref(), false),
      [&] { response.emplace(r.model->complete(messages, tools, options, stop)); }, stop);
  // Metered under the model that answered and the role the caller asked for.
  meter(response->usage, response->model, role, false);
  return std::move(*response);
}

DecisionResponse ModelRouter::decide(const DecisionRequest& request, std::stop_token stop) const {
  ModelSpan span;
  ModelRole wired = wireRole(request.role);
  std::shared_ptr<DecisionModel> decider = wiredDecisionModel(wired);
  DecisionRequest sent{wired, request.state, request.questions, request.modelPin};
  std::optional<DecisionResponse> answer;
  runAttempts(
      loop(decider->ref(), true), [&] { answer.emplace(decider->decide(sent, stop)); }, stop);
  meter(answer->usage, answer->model, request.role, false);
  if (std::optional<std::string> violation = answer->invariantViolation(request.questions))
    throw LLMError::badResponse("decision: " + *violation);
  return std::move(*answer);
}

DecisionResponse ModelRouter::decide(ModelRole role, JSONValue state, DecisionQuestions questions,
                                     std::optional<std::string> modelPin,
                                     std::stop_token stop) const {
  return decide(DecisionRequest{role, std::move(state), std::move(questions), std::move(modelPin)},
                stop);
}

EmbeddingResponse ModelRouter::embed(const std::vector<std::string>& texts,
                                     std::stop_token stop) const {
  Resolved r = resolve(assignment(ModelRole::embeddings), ModelRole::embeddings);
  ModelRef ref = r.model->ref();
  std::optional<EmbeddingResponse> response;
  runAttempts(
      loop(ref, false), [&] { response.emplace(r.model->embed(texts, stop)); }, stop);
  meter(response->usage, ref, ModelRole::embeddings, false);
  return std::move(*response);
}

BatchJob ModelRouter::submitBatch(ModelRole role, const std::vector<BatchRequest>& requests,
                                  std::stop_token stop) const {
  const RoleAssignment& a = assignment(role);
  std::shared_ptr<LanguageModel> m = resolve(a, role).model;
  std::vector<ChatMessage> all;
  for (const BatchRequest& r : requests)
    all.insert(all.end(), r.messages.begin(), r.messages.end());
  checkImages(all, *m, a.primary);
  checkAudio(all, *m, a.primary);
  checkSpend(m->ref().provider);
  return m->submitBatch(requests, stop);
}

BatchJob ModelRouter::pollBatch(ModelRole role, const BatchJob& job, std::stop_token stop) const {
  return model(role, job.provider)->pollBatch(job, stop);
}

std::vector<BatchResult> ModelRouter::collectBatch(ModelRole role, const BatchJob& job,
                                                   std::stop_token stop) const {
  std::vector<BatchResult> results = model(role, job.provider)->collectBatch(job, stop);
  for (const BatchResult& r : results)
    if (r.response) meter(r.response->usage, r.response->model, role, true);
  return results;
}

TranscriptionResult ModelRouter::transcribe(ModelRole role, const TranscriptionRequest& request,
                                            std::stop_token stop) const {
  const RoleAssignment& a = assignment(role);
  std::shared_ptr<LanguageModel> m = resolve(a, role).model;
  if (!m->capabilities().supportsTranscription)
    throw LLMError::notSupported(transcriptionNotSupported(a.primary));
  auto* transcriber = dynamic_cast<TranscribingModel*>(m.get());
  if (!transcriber)
    throw LLMError::notSupported("model " + quoted(a.primary) + " has no transcription transport");
  std::optional<TranscriptionResult> result;
  runAttempts(
      loop(m->ref(), false), [&] { result.emplace(transcriber->transcribe(request, stop)); }, stop);
  return std::move(*result);
}

WebSearchResult ModelRouter::webSearch(const std::string& query,
                                       const std::optional<std::string>& locale,
                                       std::stop_token stop) const {
  if (!gateway_) throw LLMError::notSupported(std::string(signInRequired));
  try {
    GatewayModel client = *gateway_;
    return client.webSearch(query, locale, stop);
  } catch (const LLMError&) {
    throw;
  } catch (...) {
    throw HTTPTransport::mapTransportError(std::current_exception());
  }
}

// ---- Streaming ------------------------------------------------------------------------------

void ModelRouter::stream(ModelRole role, const std::vector<ChatMessage>& messages,
                         const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                         const StreamSink& sink, std::stop_token stop) const {
  // The frame: the gesture's model phase and this round's timing, bound for the whole call.
  std::shared_ptr<GestureTiming> gesture = GestureTiming::current();
  std::optional<std::string> span;
  std::shared_ptr<ModelStreamTiming> timing;
  if (gesture) {
    span = gesture->begin(GestureTiming::Phase::model);
    timing = gesture->beginModelStream(role);
  }
  struct SpanEnd {
    GestureTiming* gesture;
    const std::optional<std::string>& span;
    ~SpanEnd() {
      if (gesture) gesture->end(span);
    }
  } spanEnd{gesture.get(), span};
  ModelStreamTiming::Binding binding(timing);

  bool consumerStopped = false;
  try {
    streamAttempts(role, messages, tools, options, sink, consumerStopped, stop);
  } catch (...) {
    if (timing)
      finishTiming(*timing, std::current_exception(), consumerStopped || stop.stop_requested());
    throw;
  }
  if (timing) finishTiming(*timing, nullptr, stop.stop_requested());
}

void ModelRouter::streamAttempts(ModelRole role, const std::vector<ChatMessage>& messages,
                                 const std::vector<ToolSpec>& tools,
                                 const GenerationOptions& options, const StreamSink& sink,
                                 bool& consumerStopped, std::stop_token stop) const {
  // Resolving: the wire role's primary model, bound to the wire role. No transcription
  // bridge here: audio goes only through the capability check.
  ModelRole wired = wireRole(role);
  const RoleAssignment& a = assignment(wired);
  std::shared_ptr<LanguageModel> model = resolve(a, wired).model;
  checkImages(messages, *model, a.primary);
  checkAudio(messages, *model, a.primary);

  LLMError last = LLMError::notSupported(unavailable(a.primary));
  const int64_t limit = retry_.attempts;
  if (limit < 1) throw last;
  const ProviderID provider = model->ref().provider;
  // Set once anything but progress has reached the caller; from then on no retry.
  bool delivered = false;
  for (int64_t attempt = 1;; ++attempt) {
    std::exception_ptr consumerError;
    try {
      checkSpend(provider);
      model->stream(
          messages, tools, options,
          [&](const StreamEvent& event) {
            if (!std::holds_alternative<Progress>(event)) delivered = true;
            if (auto t = ModelStreamTiming::current()) t->received(event);
            // The spend meter and the usage sink see the reply before the caller does.
            if (const auto* f = std::get_if<Finished>(&event))
              meter(f->response.usage, f->response.model, role, false);
            try {
              sink(event);
            } catch (...) {
              consumerError = std::current_exception();
              throw;
            }
          },
          stop);
      return;
    } catch (...) {
      if (consumerError) {
        consumerStopped = true;
        std::rethrow_exception(consumerError);
      }
      std::optional<LLMError> error;
      try {
        throw;
      } catch (const LLMError& e) {
        error = e;
      } catch (...) {
        throw HTTPTransport::mapTransportError(std::current_exception());
      }
      if (delivered) throw *error;
      last = *error;
      if (!isRetryable(last) || attempt >= limit) throw last;
      std::optional<double> retryAfter;
      if (last.kind() == LLMError::Kind::rateLimited) retryAfter = last.retryAfter();
      double wait = retry_.delay(attempt, retryAfter, jitter_);
      if (wait > 0) {
        try {
          sleeper_(wait, stop);
        } catch (const Cancelled&) {
          throw LLMError::cancelled();
        }
      }
    }
  }
}

}  // namespace tavrel::llm
