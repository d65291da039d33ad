// The gateway client's request frame, error mapping and allowances, and its plain JSON
// exchanges: embeddings, batch jobs, decisions, the served routing table, transcription and
// web search. Chat and streaming are in gateway_chat.cc, the engine endpoints in
// gateway_engine.cc.
#include "llm/gateway_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "llm/gateway_replies.h"
#include "platform/clock.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "platform/zone_days.h"

namespace tavrel::llm {

namespace {

constexpr std::string_view kAnalyticsVariable = "TAVREL_ANALYTICS_ENVIRONMENT";

bool isSuccess(int64_t status) { return status >= 200 && status <= 299; }

}  // namespace

// ---- Build identity -------------------------------------------------------------------------

namespace TavrelBuildIdentity {
std::optional<std::string> buildID() { return std::nullopt; }
std::optional<std::string> sourceRevision() { return std::nullopt; }
std::optional<std::string> sourceTree() { return std::nullopt; }
}  // namespace TavrelBuildIdentity

int64_t wholeNumber(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

JSONValue errorBodyJSON(std::string_view data) {
  if (!platform::isWellFormedUTF8(data)) return JSONValue::emptyObject();
  auto parsed = JSONValue::parse(data);
  return parsed ? std::move(*parsed) : JSONValue::emptyObject();
}

// ---- Construction ---------------------------------------------------------------------------

GatewayModel::GatewayModel(GatewayConfig config, std::shared_ptr<GatewayAuthProvider> auth,
                           ModelRef ref, std::optional<ModelRole> role,
                           ModelCapabilities capabilities, std::shared_ptr<HTTPSession> session,
                           bool ownsSession, UsageCallback onUsage)
    : ref_(std::move(ref)),
      capabilities_(capabilities),
      config_(std::move(config)),
      auth_(std::move(auth)),
      role_(role),
      http_(std::move(session), ownsSession),
      onUsage_(std::move(onUsage)) {}

GatewayModel GatewayModel::forRole(ModelRole role) const {
  GatewayModel copy = *this;
  copy.role_ = role;
  return copy;
}

GatewayModel GatewayModel::forModel(ModelRef ref, ModelCapabilities capabilities) const {
  GatewayModel copy = *this;
  copy.ref_ = std::move(ref);
  copy.capabilities_ = capabilities;
  copy.role_ = std::nullopt;
  copy.http_ = HTTPTransport(http_.session(), false);
  return copy;
}

// ---- The frame ------------------------------------------------------------------------------

HTTPRequest GatewayModel::makeRequest(std::string_view path, std::string_view method,
                                      const std::vector<platform::URLQueryItem>& query,
                                      std::optional<std::string> body, std::string_view accept,
                                      double timeout, std::stop_token stop) const {
  return frame(path, false, method, query, std::move(body), accept, timeout, stop);
}

HTTPRequest GatewayModel::frame(std::string_view path, bool pathEncoded, std::string_view method,
                                const std::vector<platform::URLQueryItem>& query,
                                std::optional<std::string> body, std::string_view accept,
                                double timeout, std::stop_token stop) const {
  // 1. The base URL's parts, unresolved. Only https, or plain http to this machine, may
  //    carry the account's token.
  std::optional<platform::URLComponents> url =
      platform::URLComponents::parse(config_.baseURL, platform::URLReading::lenient);
  if (!url) throw LLMError::badResponse("gateway baseURL is not a valid URL");
  if (platform::lowercased(url->scheme().value_or("")) != "https" && !url->hasLoopbackHost())
    throw LLMError::badResponse("gateway baseURL must use https");
  // 2. The base path less one trailing "/", then the operation's path.
  std::string base = url->path();
  if (!base.empty() && base.back() == '/') base.pop_back();
  if (pathEncoded) {
    url->setPercentEncodedPath(platform::percentEncode(base, platform::kURLPathPunctuation) +
                               std::string(path));
  } else {
    url->setPath(base + std::string(path));
  }
  // 3. Exactly the given query items; a query of the base URL is not kept.
  url->setQueryItems(query);
  // 4. The URL.
  std::optional<std::string> text = url->string();
  if (!text) throw LLMError::badResponse("could not build a URL for " + std::string(path));
  // 5 to 9. The request and its headers.
  HTTPRequest request;
  request.url = std::move(*text);
  request.method = std::string(method);
  request.timeout = timeout;
  request.headers.set("Accept", accept);
  request.headers.set("X-Tavrel-App-Version", config_.appVersion);
  // Read afresh for every request; an empty value is sent empty.
  if (const char* env = std::getenv(std::string(kAnalyticsVariable).c_str()))
    request.headers.set("X-Tavrel-Analytics-Environment", env);
  if (body) {
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(body);
  }
  // 10. The account's authorisation, then the provider's extra headers over everything.
  if (auth_) {
    try {
      request.headers.set("Authorization", "Bearer " + auth_->bearerToken(stop));
      for (const auto& [name, value] : auth_->extraHeaders(request, stop))
        request.headers.set(name, value);
    } catch (const LLMError&) {
      throw;
    } catch (const URLError& e) {
      throw HTTPTransport::mapTransportError(e);
    } catch (const Cancelled&) {
      throw LLMError::cancelled();
    } catch (...) {
      throw LLMError::unauthorized();
    }
  }
  return request;
}

void GatewayModel::reportUsage(const HTTPResponse& response) const {
  if (!onUsage_) return;
  GatewayUsageSnapshot s = snapshot(response, platform::wallClock().now());
  if (!s.isEmpty()) onUsage_(s);
}

JSONValue GatewayModel::post(std::string_view path, const JSONValue& body, double timeout,
                             std::stop_token stop) const {
  std::string bytes = body.data();
  return send(makeRequest(path, "POST", {}, std::move(bytes), "application/json", timeout, stop),
              stop);
}

JSONValue GatewayModel::get(std::string_view path, const std::vector<platform::URLQueryItem>& query,
                            std::stop_token stop) const {
  return send(
      makeRequest(path, "GET", query, std::nullopt, "application/json", exchangeTimeout, stop),
      stop);
}

JSONValue GatewayModel::getEncoded(std::string_view encodedPath,
                                   const std::vector<platform::URLQueryItem>& query,
                                   std::stop_token stop) const {
  return send(frame(encodedPath, true, "GET", query, std::nullopt, "application/json",
                    exchangeTimeout, stop),
              stop);
}

JSONValue GatewayModel::send(const HTTPRequest& request, std::stop_token stop) const {
  HTTPTransport::RawReply reply = http_.sendRaw(request, ref_.id, stop);
  reportUsage(reply.response);
  int64_t status = reply.response.status;
  if (!isSuccess(status))
    throw error(errorBodyJSON(reply.body), status, HTTPTransport::retryAfter(reply.response));
  try {
    return JSONValue::fromData(reply.body);
  } catch (const std::exception&) {
    throw LLMError::badResponse("response was not JSON");
  }
}

// ---- Error mapping --------------------------------------------------------------------------

LLMError GatewayModel::error(const JSONValue& body, int64_t status,
                             std::optional<double> retryAfter) {
  std::string code, message;
  std::optional<double> wait = retryAfter;
  const JSONValue::Object* members = membersOf(&body);
  if (members) {
    if (const std::string* c = stringMember(body, "error")) code = *c;
    if (const std::string* m = stringMember(body, "message")) message = *m;
    if (auto w = numberMember(body, "retry_after")) wait = *w;
  }
  auto messageOr = [&](std::string_view fallback) {
    return message.empty() ? std::string(fallback) : message;
  };
  auto resetsAt = [&]() -> std::optional<double> {
    const std::string* text = members ? stringMember(body, "resets_at") : nullptr;
    return text ? platform::parseInternetDateTime(*text) : std::nullopt;
  };
  if (code == "limit_exceeded") {
    const std::string* scope = stringMember(body, "scope");
    std::optional<double> remaining = numberMember(body, "remaining");
    return LLMError::limitExceeded(scope ? *scope : "month",
                                   remaining ? wholeNumber(*remaining) : 0, resetsAt());
  }
  if (code == GatewayRefusal::budgetPaused)
    return LLMError::limitExceeded(std::string(GatewayRefusal::budgetPaused), 0, resetsAt());
  if (code == GatewayRefusal::featureOff)
    return LLMError::notSupported(std::string(GatewayRefusal::featureOff));
  if (code == "unauthorized") return LLMError::unauthorized();
  if (code == "rateLimited") return LLMError::rateLimited(wait);
  if (code == "contentFiltered")
    return LLMError::contentFiltered(messageOr("gateway content filter"));
  if (code == "notSupported" || code == "notImplemented")
    return LLMError::notSupported(messageOr("not supported by the gateway"));
  if (code == "badResponse" || code == "badRequest" || code == "notFound")
    return LLMError::badResponse(messageOr("gateway rejected the request"));
  if (code == "transport") return LLMError::transport(messageOr("gateway transport"));
  if (code == "cancelled") return LLMError::cancelled();
  if (code == "serverError") return LLMError::serverError(status, message);
  if (status == 401 || status == 403) return LLMError::unauthorized();
  if (status == 429) return LLMError::rateLimited(wait);
  if (status >= 500 && status <= 599)
    return LLMError::serverError(status, code.empty() ? message : code);
  std::string joined = code;
  if (!message.empty()) joined += (joined.empty() ? "" : ": ") + message;
  return LLMError::serverError(status, joined);
}

GatewayUsageSnapshot GatewayModel::snapshot(const HTTPResponse& response, double at) {
  GatewayUsageSnapshot s;
  s.tokensRemainingMonth = GatewayAllowance::parse(response.value(kTokensRemainingMonthHeader));
  s.tokensRemainingDay = GatewayAllowance::parse(response.value(kTokensRemainingDayHeader));
  s.actionsRemainingMonth = GatewayAllowance::parse(response.value(kActionsRemainingMonthHeader));
  s.transcriptionMinutesRemaining =
      GatewayAllowance::parse(response.value(kTranscriptionMinutesRemainingHeader));
  s.at = at;
  return s;
}

// ---- Embeddings and batches -----------------------------------------------------------------

EmbeddingResponse GatewayModel::embed(const std::vector<std::string>& texts, std::stop_token stop) {
  JSONValue::Array items(texts.begin(), texts.end());
  JSONValue reply =
      post("/v1/llm/embed", JSONValue::object({{"texts", JSONValue(std::move(items))}}),
           exchangeTimeout, stop);
  const JSONValue* vectors = membersOf(&reply) ? reply["vectors"] : nullptr;
  if (!vectors || !vectors->arrayValue()) throw LLMError::badResponse("no vectors in response");
  EmbeddingResponse out;
  for (const JSONValue& v : *vectors->arrayValue()) {
    std::vector<float> vector;
    if (const JSONValue::Array* numbers = v.arrayValue())
      for (const JSONValue& n : *numbers)
        if (auto d = n.doubleValue()) vector.push_back(static_cast<float>(*d));
    out.vectors.push_back(std::move(vector));
  }
  out.usage = usage(reply["usage"]);
  return out;
}

BatchJob GatewayModel::job(const JSONValue& json) {
  auto refuse = [] { return LLMError::badResponse("batch job was not in the expected shape"); };
  if (!membersOf(&json)) throw refuse();
  const std::string* id = stringMember(json, "id");
  const std::string* provider = stringMember(json, "provider");
  const std::string* state = stringMember(json, "state");
  if (!id || !provider || !state) throw refuse();
  auto p = providerFromRaw(*provider);
  auto s = batchStateFromRaw(*state);
  if (!p || !s) throw refuse();
  BatchJob job;
  job.id = *id;
  job.provider = *p;
  job.state = *s;
  if (auto at = numberMember(json, "submitted_at")) job.submittedAt = wholeNumber(*at);
  if (const std::string* ref = stringMember(json, "result_ref")) job.resultRef = *ref;
  return job;
}

std::vector<platform::URLQueryItem> GatewayModel::jobQuery(const BatchJob& job,
                                                           std::optional<ModelRole> role) {
  std::vector<platform::URLQueryItem> items = {
      {"role", std::string(role ? rawValue(*role) : rawValue(ModelRole::rollupShort))},
      {"provider", std::string(rawValue(job.provider))},
      {"state", std::string(rawValue(job.state))},
      {"submitted_at", std::to_string(job.submittedAt)},
  };
  if (job.resultRef) items.push_back({"result_ref", *job.resultRef});
  return items;
}

std::string GatewayModel::jobPath(const BatchJob& job) {
  // One path segment: "/", "?" and "#" are encoded. The frame takes it as it is.
  return "/v1/llm/batch/" + platform::percentEncode(job.id, platform::kURLPathSegmentPunctuation);
}

BatchJob GatewayModel::submitBatch(const std::vector<BatchRequest>& requests,
                                   std::stop_token stop) {
  JSONValue::Array items;
  for (const BatchRequest& r : requests) {
    JSONValue item =
        JSONValue::object({{"customID", r.customID}, {"messages", toJSON(r.messages)}});
    if (auto options = encode(r.options)) item.set("options", std::move(*options));
    items.push_back(std::move(item));
  }
  JSONValue body = JSONValue::object(
      {{"role", std::string(role_ ? rawValue(*role_) : rawValue(ModelRole::assistant))},
       {"requests", JSONValue(std::move(items))}});
  return job(post("/v1/llm/batch", body, exchangeTimeout, stop));
}

BatchJob GatewayModel::pollBatch(const BatchJob& job, std::stop_token stop) {
  return GatewayModel::job(getEncoded(jobPath(job), jobQuery(job, role_), stop));
}

std::vector<BatchResult> GatewayModel::collectBatch(const BatchJob& job, std::stop_token stop) {
  JSONValue reply = getEncoded(jobPath(job) + "/results", jobQuery(job, role_), stop);
  const JSONValue* results = membersOf(&reply) ? reply["results"] : nullptr;
  if (!results || !results->arrayValue())
    throw LLMError::badResponse("no results in batch response");
  std::vector<BatchResult> out;
  for (const JSONValue& element : *results->arrayValue()) {
    BatchResult r;
    if (membersOf(&element)) {
      if (const std::string* id = stringMember(element, "customID")) {
        r.customID = *id;
      } else if (const std::string* snake = stringMember(element, "custom_id")) {
        r.customID = *snake;
      }
      if (const JSONValue* response = element["response"]) {
        try {
          r.response = parse(*response, ref_);
        } catch (const LLMError&) {
          // An unreadable response is a result without one.
        }
      }
      if (const std::string* e = stringMember(element, "error")) r.error = *e;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// ---- Decisions ------------------------------------------------------------------------------

DecisionResponse GatewayModel::decide(const DecisionRequest& request, std::stop_token stop) {
  DecisionRequest copy = request;
  if (role_) copy.role = *role_;
  std::string body = copy.json().data();
  HTTPRequest http = makeRequest("/v1/llm/decide", "POST", {}, std::move(body), "application/json",
                                 exchangeTimeout, stop);
  HTTPTransport::RawReply reply = http_.sendRaw(http, ref_.id, stop);
  reportUsage(reply.response);
  if (!isSuccess(reply.response.status))
    throw decisionError(reply.response.status, reply.body, &reply.response);
  std::optional<JSONValue> json =
      platform::isWellFormedUTF8(reply.body) ? JSONValue::parse(reply.body) : std::nullopt;
  std::optional<DecisionResponse> response =
      json ? DecisionResponse::fromJSON(*json) : std::nullopt;
  if (!response) throw LLMError::badResponse("decide answered something that is not a decision");
  return std::move(*response);
}

LLMError GatewayModel::decisionError(int64_t status, std::string_view data,
                                     const HTTPResponse* response) {
  if (status == 404) return LLMError::notSupported("decide is not served by this gateway");
  JSONValue body = errorBodyJSON(data);
  std::string code, message;
  if (body.objectValue()) {
    if (const std::string* c = stringMember(body, "error")) code = *c;
    if (const std::string* m = stringMember(body, "message")) message = *m;
  }
  std::optional<double> headerWait = response ? HTTPTransport::retryAfter(*response) : std::nullopt;
  if (code == "stateTooLarge")
    return LLMError::badResponse(message.empty() ? "state too large" : message);
  if (code == "decisionDegraded") {
    if (auto w = numberMember(body, "retry_after")) return LLMError::rateLimited(*w);
    return LLMError::rateLimited(headerWait);
  }
  return error(body, status, headerWait);
}

// ---- Served routing -------------------------------------------------------------------------

GatewayRouting GatewayModel::fetchRouting(std::stop_token stop) {
  JSONValue reply = get("/v1/config", {}, stop);
  const JSONValue* config = membersOf(&reply) ? reply["models_config"] : nullptr;
  if (!config) throw LLMError::badResponse("no models_config in /v1/config");
  GatewayRouting routing;
  try {
    routing.modelsConfig = decodeModelsConfig(config->data());
  } catch (const std::exception&) {
    throw LLMError::badResponse("models_config did not decode");
  }
  const std::string* plan = stringMember(reply, "plan");
  const std::string* status = stringMember(reply, "status");
  routing.plan = plan ? *plan : "free";
  routing.status = status ? *status : "unknown";
  routing.features = FeatureFlags::fromJSON(reply["features"]);
  return routing;
}

// ---- Transcription --------------------------------------------------------------------------

JSONValue GatewayModel::encode(const TranscriptionRequest& request, std::optional<ModelRole> role) {
  JSONValue audio = JSONValue::object(
      {{"data", coding::base64Encode(request.audio)}, {"mediaType", request.mediaType}});
  if (request.durationMilliseconds)
    audio.set("durationMs", std::max<int64_t>(0, *request.durationMilliseconds));
  JSONValue body = JSONValue::object(
      {{"role", std::string(role ? rawValue(*role) : rawValue(ModelRole::transcription))},
       {"audio", std::move(audio)},
       {"segments", true}});
  if (request.language && !request.language->empty()) body.set("language", *request.language);
  if (request.prompt && !request.prompt->empty()) body.set("prompt", *request.prompt);
  return body;
}

TranscriptionResult GatewayModel::transcribe(const TranscriptionRequest& request,
                                             std::stop_token stop) {
  return transcription(post("/v1/transcribe", encode(request, role_), exchangeTimeout, stop));
}

TranscriptionResult GatewayModel::transcription(const JSONValue& json) {
  const std::string* text = membersOf(&json) ? stringMember(json, "text") : nullptr;
  if (!text) throw LLMError::badResponse("no text in transcription response");
  // A timing must be finite, not negative and at most 2,147,483,647 milliseconds.
  auto timing = [](double ms) {
    if (!std::isfinite(ms) || ms < 0 || ms > 2147483647.0)
      throw LLMError::badResponse("invalid timing in transcription response");
    return static_cast<int64_t>(std::trunc(ms));
  };
  TranscriptionResult out;
  out.text = *text;
  double durationRaw = numberMember(json, "durationMs").value_or(0);
  out.durationMs = timing(durationRaw);
  if (const JSONValue* segments = json["segments"]; segments && segments->arrayValue()) {
    for (const JSONValue& element : *segments->arrayValue()) {
      const std::string* segmentText =
          membersOf(&element) ? stringMember(element, "text") : nullptr;
      if (!segmentText) continue;
      int64_t start = timing(numberMember(element, "startMs").value_or(0));
      std::optional<double> endRaw = numberMember(element, "endMs");
      int64_t end = endRaw ? timing(*endRaw) : start;
      TranscriptionSegment s;
      s.startMs = start;
      s.endMs = std::max(start, end);
      s.text = *segmentText;
      if (const std::string* speaker = stringMember(element, "speaker")) s.speaker = *speaker;
      s.noSpeechProbability = numberMember(element, "noSpeechProbability");
      s.averageLogProbability = numberMember(element, "avgLogprob");
      out.segments.push_back(std::move(s));
    }
  }
  if (out.segments.empty()) {
    TranscriptionSegment whole;
    whole.startMs = 0;
    whole.endMs = out.durationMs;
    whole.text = out.text;
    out.segments.push_back(std::move(whole));
  }
  if (const std::string* language = stringMember(json, "language")) out.language = *language;
  std::optional<double> seconds;
  if (const JSONValue* usage = json["usage"]; usage && usage->objectValue())
    seconds = numberMember(*usage, "audioSeconds");
  double audioSeconds = seconds ? *seconds : durationRaw / 1000.0;
  if (!std::isfinite(audioSeconds) || audioSeconds < 0 || audioSeconds > 2147483.647)
    throw LLMError::badResponse("invalid timing in transcription response");
  out.audioSeconds = audioSeconds;
  return out;
}

// ---- Web search -----------------------------------------------------------------------------

WebSearchResult GatewayModel::webSearch(const std::string& query,
                                        const std::optional<std::string>& locale,
                                        std::stop_token stop) {
  JSONValue body = JSONValue::object({{"query", query}});
  if (locale && !locale->empty()) body.set("locale", *locale);
  HTTPRequest request = makeRequest("/v1/search", "POST", {}, body.data(), "application/json",
                                    webSearchTimeout, stop);
  HTTPTransport::RawReply reply = http_.sendRaw(request, ref_.id, stop);
  reportUsage(reply.response);
  int64_t status = reply.response.status;
  if (status == 404) throw LLMError::notSupported("web search is not served yet");
  if (!isSuccess(status))
    throw error(errorBodyJSON(reply.body), status, HTTPTransport::retryAfter(reply.response));
  std::optional<JSONValue> json =
      platform::isWellFormedUTF8(reply.body) ? JSONValue::parse(reply.body) : std::nullopt;
  if (!json) throw LLMError::badResponse("search answered something that is not JSON");
  return webSearchResult(*json);
}

WebSearchResult GatewayModel::webSearchResult(const JSONValue& json) {
  const std::string* answer = membersOf(&json) ? stringMember(json, "answer") : nullptr;
  if (!answer) throw LLMError::badResponse("no answer in search response");
  WebSearchResult out;
  out.answer = *answer;
  const JSONValue* sources = json["sources"];
  if (!sources || !sources->arrayValue()) return out;
  for (const JSONValue& element : *sources->arrayValue()) {
    const std::string* url = membersOf(&element) ? stringMember(element, "url") : nullptr;
    if (!url) continue;
    std::string trimmed = platform::trimmed(*url, platform::TrimSet::whitespaces);
    std::optional<platform::URLComponents> parts =
        platform::URLComponents::parse(trimmed, platform::URLReading::lenientNonASCII);
    if (!parts || !parts->scheme()) continue;
    std::string scheme = platform::lowercased(*parts->scheme());
    if (scheme != "https" && scheme != "http") continue;
    WebSource source;
    source.url = trimmed;
    if (const std::string* title = stringMember(element, "title"))
      source.title = platform::trimmed(*title, platform::TrimSet::whitespacesAndNewlines);
    if (source.title.empty()) {
      std::optional<std::string> host = parts->host();
      source.title = host && !host->empty() ? *host : trimmed;
    }
    out.sources.push_back(std::move(source));
  }
  return out;
}

}  // namespace tavrel::llm
