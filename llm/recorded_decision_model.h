// `RecordedDecisionModel`: a decision model that answers from decide cassettes, and can
// wrap a live decision model whose answers it records.
//
// It keys its cassettes as the gateway's decide call does (POST "/v1/llm/decide" with the
// request's wire JSON as body), so a decide cassette recorded through a cassette session
// replays here, and one recorded here answers a cassette session (when the gateway's base
// URL adds no path of its own). By mode:
//
//   replay  answer from a cassette; a request without one fails (no service is called)
//   record  answer from a cassette, else ask the inner model and record its answer
//   live    always ask the inner model; read and record nothing
//
// A request that nothing answers fails with
//   badResponse("prompt changed, re-record: no cassette <12 key digits> for <role> (run with
//   --record on a live backend)")
// and is counted as a miss. The model keeps a cassette store of its own (never the shared
// one); `counts()` are that store's counters since creation. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "llm/cassettes.h"
#include "llm/language_model.h"
#include "platform/clock.h"

namespace tavrel::llm {

class RecordedDecisionModel final : public DecisionModel {
 public:
  // Without an inner model it only replays; its `ref` is then vexolin/"recorded".
  RecordedDecisionModel(std::string directory, CassetteMode mode,
                        std::shared_ptr<DecisionModel> inner = nullptr,
                        const platform::WallClock* clock = nullptr);

  ModelRef ref() const override { return ref_; }
  // Throws `LLMError` (see the header comment), the inner model's failure unchanged, or the
  // `platform::FileError` of a recording that could not be saved.
  DecisionResponse decide(const DecisionRequest& request, std::stop_token stop) override;

  CassetteStore::Counts counts() const { return store_->counts(); }
  const std::string& directory() const { return directory_; }
  CassetteMode mode() const { return mode_; }

  static constexpr std::string_view path = "/v1/llm/decide";

 private:
  ModelRef ref_;
  std::string directory_;
  CassetteMode mode_;
  std::shared_ptr<DecisionModel> inner_;
  std::shared_ptr<CassetteStore> store_;
  const platform::WallClock* clock_;
};

}  // namespace tavrel::llm
