#include "llm/recorded_decision_model.h"

#include "platform/clock.h"

namespace tavrel::llm {

RecordedDecisionModel::RecordedDecisionModel(std::string directory, CassetteMode mode,
                                             std::shared_ptr<DecisionModel> inner,
                                             const platform::WallClock* clock)
    : ref_(inner ? inner->ref() : ModelRef{ProviderID::vexolin, "recorded"}),
      directory_(std::move(directory)),
      mode_(mode),
      inner_(std::move(inner)),
      store_(std::make_shared<CassetteStore>()),
      clock_(clock) {
  store_->configure(directory_, mode_, nullptr);
}

DecisionResponse RecordedDecisionModel::decide(const DecisionRequest& request,
                                               std::stop_token stop) {
  // 1.–2. The cassette request the gateway's decide call would make.
  std::string body = request.json().data();
  CassetteRequest cassetteRequest = CassetteRequest::make("POST", std::string(path), body);
  std::string key = cassetteRequest.key();
  std::string shortKey = key.substr(0, 12);

  // 3. A recorded answer.
  if (mode_ == CassetteMode::replay || mode_ == CassetteMode::record) {
    if (std::optional<Cassette> cassette = store_->lookup(cassetteRequest)) {
      store_->noteHit();
      std::optional<JSONValue> json = JSONValue::parse(cassette->response);
      std::optional<DecisionResponse> response =
          json ? DecisionResponse::fromJSON(*json) : std::nullopt;
      if (!response) throw LLMError::badResponse("cassette " + shortKey + " is not a decision");
      return *response;
    }
  }

  // 4. The live model.
  if ((mode_ == CassetteMode::record || mode_ == CassetteMode::live) && inner_) {
    DecisionResponse answer = inner_->decide(request, stop);
    if (mode_ == CassetteMode::record) {
      double now = (clock_ ? *clock_ : platform::wallClock()).now();
      CassetteResponse response{200, "application/json", answer.json().jsonText()};
      store_->save(CassetteStore::make(cassetteRequest, response, now));
    }
    return answer;
  }

  // 5. Nothing answers.
  store_->noteMiss(cassetteRequest);
  throw LLMError::badResponse("prompt changed, re-record: no cassette " + shortKey + " for " +
                              std::string(rawValue(request.role)) +
                              " (run with --record on a live backend)");
}

}  // namespace tavrel::llm
