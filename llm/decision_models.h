// Two decision models that stand in for the gateway's decide endpoint.
//
// `MockDecisionModel` calls nothing: each answer is derived from a SHA-256 digest of the
// request's state (compact JSON, keys sorted), a NUL and the question's key, so the same
// state and key give the same answer on every machine and in every run. The command line's
// `--backend mock` uses it.
//
// `DirectVexolinDecisionModel` asks the Vexolin decision API itself with a developer key
// (POST <baseURL>/v1/systemone, "Authorization: Bearer <key>", 5-second time-out) and checks
// the answers against the questions. The command line's `--backend direct` uses it; callers
// find the key in the variable named by `environmentKey`. The key is sent only over https
// or to a loopback host, and never appears in a log line or an error.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/http_transport.h"
#include "llm/language_model.h"

namespace tavrel::llm {

class MockDecisionModel final : public DecisionModel {
 public:
  static constexpr std::string_view modelID = "mock-decision";

  MockDecisionModel() = default;

  // Provider vexolin, model "mock-decision".
  ModelRef ref() const override { return ModelRef{ProviderID::vexolin, std::string(modelID)}; }
  // Never fails and never waits.
  DecisionResponse decide(const DecisionRequest& request, std::stop_token stop = {}) override;

  // The first four bytes of the text's SHA-256 digest, big-endian, over 2^32: in [0, 1).
  static double hash(std::string_view text);
  // `chosen` 0.5 and the others 0.5 / (n - 1); a single key 1.0 when chosen, else 0.
  static std::map<std::string, double> spread(const std::vector<std::string>& keys,
                                              const std::string& chosen);
  // The answer to one question for a fraction in [0, 1): the option or level at
  // floor(n × fraction) with confidence 0.5, or the fraction to two decimals for a
  // criterion. Repeated option names count once (the first); a choice without options
  // answers the empty choice and a score without levels the score 0, each with no
  // probabilities.
  static DecisionAnswer answer(const DecisionQuestion& question, double fraction);
};

class DirectVexolinDecisionModel final : public DecisionModel {
 public:
  static constexpr double timeout = 5;
  static constexpr std::string_view environmentKey = "TAVREL_DEV_VEXOLIN_KEY";

  // Does no network work. The transport does not own `session`.
  DirectVexolinDecisionModel(std::string apiKey, std::string model, std::string baseURL,
                             bool zeroDataRetention, std::shared_ptr<HTTPSession> session);

  ModelRef ref() const override { return ref_; }
  // One exchange. Throws `LLMError`: "gateway baseURL must use https" for a base URL that
  // is neither https nor loopback, the transport's errors, `error(...)` of a status outside
  // 200 to 299, and the reading failures of `parse`.
  DecisionResponse decide(const DecisionRequest& request, std::stop_token stop = {}) override;

  // {"model", "state", "questions", "providerOptions"? }.
  JSONValue requestBody(const DecisionRequest& request) const;
  // Reads {"answers": {...}, "usage": {"input_tokens"}} and checks it against the request.
  static DecisionResponse parse(const JSONValue& json, const DecisionRequest& request,
                                const ModelRef& model);
  static LLMError error(int64_t status, std::string_view data, const HTTPResponse& response);

 private:
  ModelRef ref_;
  std::string apiKey_;
  std::string baseURL_;
  bool zeroDataRetention_;
  HTTPTransport http_;
};

}  // namespace tavrel::llm
