#include "llm/decision_models.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "llm/digest.h"
#include "llm/gateway_model.h"
#include "platform/text.h"
#include "platform/url_components.h"

namespace tavrel::llm {

// ---- Mock -----------------------------------------------------------------------------------

double MockDecisionModel::hash(std::string_view text) {
  std::string digest = sha256(text);
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<unsigned char>(digest[i]);
  return static_cast<double>(word) / 4294967296.0;
}

std::map<std::string, double> MockDecisionModel::spread(const std::vector<std::string>& keys,
                                                        const std::string& chosen) {
  std::map<std::string, double> out;
  if (keys.size() == 1) {
    out[keys[0]] = keys[0] == chosen ? 1.0 : 0.0;
    return out;
  }
  double other = keys.empty() ? 0 : 0.5 / static_cast<double>(keys.size() - 1);
  for (const auto& k : keys) out[k] = k == chosen ? 0.5 : other;
  return out;
}

namespace {

size_t chosenIndex(size_t n, double fraction) {
  double at = std::trunc(static_cast<double>(n) * fraction);
  size_t index = at <= 0 ? 0 : static_cast<size_t>(at);
  return std::min(n - 1, index);
}

}  // namespace

DecisionAnswer MockDecisionModel::answer(const DecisionQuestion& question, double fraction) {
  switch (question.type()) {
    case DecisionQuestion::Type::choice: {
      std::vector<std::string> names;
      std::set<std::string> seen;
      for (const auto& o : question.options())
        if (seen.insert(o.name).second) names.push_back(o.name);
      if (names.empty()) return DecisionAnswer::makeChoice("", {}, 0.5);
      const std::string& chosen = names[chosenIndex(names.size(), fraction)];
      return DecisionAnswer::makeChoice(chosen, spread(names, chosen), 0.5);
    }
    case DecisionQuestion::Type::score: {
      const auto& levels = question.levels();
      if (levels.empty()) return DecisionAnswer::makeScore(0, {}, {}, 0.5);
      std::vector<std::string> keys;
      std::map<std::string, std::string> legend;
      for (size_t i = 0; i < levels.size(); ++i) {
        keys.push_back(std::to_string(i));
        const std::string* text = levels[i].stringValue();
        legend[keys.back()] = text ? *text : levels[i].jsonText();
      }
      const std::string& chosen = keys[chosenIndex(keys.size(), fraction)];
      std::map<std::string, double> probabilities = spread(keys, chosen);
      double score = 0;
      for (size_t i = 0; i < keys.size(); ++i)
        score += static_cast<double>(i) * probabilities[keys[i]];
      return DecisionAnswer::makeScore(score, std::move(legend), std::move(probabilities), 0.5);
    }
    case DecisionQuestion::Type::noul:
      return DecisionAnswer::makeNoul(std::round(fraction * 100) / 100);
  }
  return DecisionAnswer::makeNoul(0);
}

DecisionResponse MockDecisionModel::decide(const DecisionRequest& request, std::stop_token) {
  std::string state = request.state.jsonText();
  if (!platform::isWellFormedUTF8(state)) state = "null";
  DecisionResponse out;
  out.model = ref();
  out.servedBy = ServedBy::decision;
  for (const auto& [key, question] : request.questions) {
    std::string seed = state;
    seed += '\0';
    seed += key;
    out.answers.insert_or_assign(key, answer(question, hash(seed)));
  }
  int64_t tokens = state.size() < 4 ? 1 : static_cast<int64_t>(state.size() / 4);
  out.usage = Usage(std::min<int64_t>(tokens, UsageNumbers::cap), 0, std::nullopt);
  return out;
}

// ---- Direct key -----------------------------------------------------------------------------

DirectVexolinDecisionModel::DirectVexolinDecisionModel(std::string apiKey, std::string model,
                                                       std::string baseURL, bool zeroDataRetention,
                                                       std::shared_ptr<HTTPSession> session)
    : ref_{ProviderID::vexolin, std::move(model)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)),
      zeroDataRetention_(zeroDataRetention),
      http_(std::move(session), /*ownsSession=*/false) {}

JSONValue DirectVexolinDecisionModel::requestBody(const DecisionRequest& request) const {
  std::vector<JSONValue::Member> questions;
  for (const auto& [key, question] : request.questions)
    questions.emplace_back(key, question.json());
  JSONValue body = JSONValue::object({{"model", ref_.id},
                                      {"state", request.state},
                                      {"questions", JSONValue::object(std::move(questions))}});
  if (zeroDataRetention_)
    body.set("providerOptions",
             JSONValue::object({{"gateway", JSONValue::object({{"zeroDataRetention", true}})}}));
  return body;
}

DecisionResponse DirectVexolinDecisionModel::decide(const DecisionRequest& request,
                                                    std::stop_token stop) {
  std::string body = requestBody(request).data();
  // The service's address with "v1/systemone" appended after exactly one "/".
  std::optional<platform::URLComponents> url =
      platform::URLComponents::parse(baseURL_, platform::URLReading::lenient);
  if (!url) throw LLMError::badResponse("gateway baseURL is not a valid URL");
  std::string scheme = platform::lowercased(url->scheme().value_or(""));
  if (scheme != "https" && !url->hasLoopbackHost())
    throw LLMError::badResponse("gateway baseURL must use https");
  std::string path = url->percentEncodedPath();
  while (!path.empty() && path.back() == '/') path.pop_back();
  url->setPercentEncodedPath(path + "/v1/systemone");
  std::optional<std::string> text = url->string();
  if (!text) throw LLMError::badResponse("could not build a URL for /v1/systemone");

  HTTPRequest http;
  http.url = std::move(*text);
  http.method = "POST";
  http.timeout = timeout;
  http.headers.set("Authorization", "Bearer " + apiKey_);
  http.headers.set("Content-Type", "application/json");
  http.headers.set("Accept", "application/json");
  http.body = std::move(body);
  HTTPTransport::RawReply reply = http_.sendRaw(http, ref_.id, stop);
  int64_t status = reply.response.status;
  if (status < 200 || status > 299) throw error(status, reply.body, reply.response);
  std::optional<JSONValue> json =
      platform::isWellFormedUTF8(reply.body) ? JSONValue::parse(reply.body) : std::nullopt;
  if (!json) throw LLMError::badResponse("vexolin answered something that is not JSON");
  return parse(*json, request, ref_);
}

LLMError DirectVexolinDecisionModel::error(int64_t status, std::string_view data,
                                           const HTTPResponse& response) {
  if (status == 401 || status == 403) return LLMError::unauthorized();
  if (status == 422) {
    std::string lowered =
        platform::isWellFormedUTF8(data) ? platform::lowercased(data) : std::string();
    for (std::string_view word :
         {"token", "context", "too large", "too long", "maximum length", "exceeds"})
      if (lowered.find(word) != std::string::npos) return LLMError::badResponse("state too large");
    return LLMError::badResponse("vexolin refused the request body");
  }
  if (status == 429) return LLMError::rateLimited(HTTPTransport::retryAfter(response));
  return LLMError::serverError(status, "vexolin returned " + std::to_string(status));
}

DecisionResponse DirectVexolinDecisionModel::parse(const JSONValue& json,
                                                   const DecisionRequest& request,
                                                   const ModelRef& model) {
  const JSONValue::Object* members = json.objectValue();
  const JSONValue* answers = members && !members->empty() ? json["answers"] : nullptr;
  if (!answers || !answers->objectValue())
    throw LLMError::badResponse("vexolin answered without answers");
  DecisionResponse out;
  for (const auto& [key, value] : *answers->objectValue()) {
    std::optional<DecisionAnswer> answer = DecisionAnswer::fromJSON(value);
    if (!answer)
      throw LLMError::badResponse("vexolin's answer \"" + key + "\" was not in the expected shape");
    out.answers.insert_or_assign(key, std::move(*answer));
  }
  int64_t inputTokens = 0;
  if (const JSONValue* usage = json["usage"]; usage && usage->objectValue()) {
    if (const JSONValue* n = (*usage)["input_tokens"])
      if (auto d = n->doubleValue()) inputTokens = wholeNumber(*d);
  }
  out.model = model;
  out.servedBy = ServedBy::decision;
  out.usage = Usage(inputTokens, 0, std::nullopt);
  if (std::optional<std::string> violation = out.invariantViolation(request.questions))
    throw LLMError::badResponse("vexolin: " + *violation);
  return out;
}

}  // namespace tavrel::llm
