// Pell: the engine's one client for calibrated decisions.
//
// A stage hands it a purpose, a prompt version, a state and a set of keyed questions. Pell
// masks and prepares the request, answers it from its decision journal when the same input
// was answered before, and otherwise, by its mode, calls the hosted decision model
// (`live`), asks its replay client (`replay`) or refuses (`cacheOnly`). When the stage
// passes its own decide function, Pell tests whether the answer is borderline (a nudge of
// one number by 0.05 would change the stage's decision) and then gathers up to five answer
// sets and averages them (a second opinion).
//
//   Pell pell(journal, client, mask, clock, PellMode::live, PellBudget{2.0},
//             PellConstants::engineVersion());
//   PellDecision d = pell.ask("title", "title-v4", state, questions, "title:42", refs,
//                             decide, /*decideIsOfInput=*/false);
//   auto best = PellAnswers::top(d.answers["title"]->..., order);
//
// Live calls keep to a daily budget (the journal's spend over the current engine day, 04:00
// to 04:00 local) and back off when the gateway refuses: a gateway budget refusal blocks
// live calls until the end of the engine day, and a retry hint blocks them for its delay or
// an exponential back-off from 30 to 600 seconds with up to 20 % jitter. Every live call
// that reaches the gateway leaves one journal row, also when it fails, unless the engine's
// `validateJournal` hook refuses it; refusals by the budget or the back-off happen before
// any send and leave none.
//
// Thread safety: a Pell has no lock and is used by one thread at a time. Its calls block.
// The bound cooperation's `send` (pell_cooperation.h) may run other asks of the same Pell
// on the same thread while a request is in flight, so no step keeps a reference into
// Pell's state across a send; counters and memos may change under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine-core/engine_clock.h"
#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "engine-pell/answer_math.h"
#include "engine-pell/decision_journal.h"
#include "engine-pell/pell_clients.h"
#include "engine-pell/pell_request.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/pell_wire.h"

namespace tavrel::engine {

// The gateway back-off of live calls.
struct PellGatewayBackoff {
  std::optional<double> until;  // no live call is sent before this Unix time
  double nextDelay = 30.0;      // seconds; the base of the next back-off, at most 600

  // Moves the back-off after a transport error with this retry hint at time `now`. No hint
  // changes nothing. A hint's delay counts only when finite and above 0. `rateLimited` with
  // a delay waits exactly that long; any other hint waits the larger of the delay and
  // min(nextDelay × (1 + 0.2 × min(j, 1)), 600), where j = jitter() counts only when finite
  // and not negative, and doubles nextDelay up to 600.
  void failed(const std::optional<PellTransportError::Retry>& retry, double now,
              const std::function<double()>& jitter);
  friend bool operator==(const PellGatewayBackoff&, const PellGatewayBackoff&) = default;
};

class Pell {
 public:
  // A caller's test of a stored answer: (answers text, parsed answers) to borderline.
  using Borderline = std::function<bool(const std::string& answersText, const PyJSON& answers)>;
  using Jitter = std::function<double()>;

  // A uniformly random double in the closed range 0 to 1.
  static Jitter defaultRetryJitter();

  Pell(std::shared_ptr<DecisionJournal> journal, std::shared_ptr<PellClient> client,
       std::shared_ptr<const TextMask> mask, std::shared_ptr<const EngineClock> clock,
       PellMode mode, PellBudget budget, std::string engineVersion,
       Jitter retryJitter = defaultRetryJitter());
  Pell(const Pell&) = delete;
  Pell& operator=(const Pell&) = delete;

  // Puts one question set (see the file comment). Throws PellFailure for the client's own
  // failures ("state is not JSON: …", "state over 4000 characters: not sent", a cache
  // miss, the live call's failures); errors of the journal, of `decide` and of the
  // cooperation hooks, and a replay client's PellReplayMiss, pass through unchanged.
  PellDecision ask(const std::string& purpose, const std::string& promptVersion,
                   const PyJSON& state, const PyJSON& questions,
                   const std::optional<std::string>& subject = std::nullopt,
                   const std::optional<PyJSON>& refs = std::nullopt, const PellDecide& decide = {},
                   bool decideIsOfInput = false);
  // The journalled answer for a subject, with no call: the first answered row of the
  // input hash of the latest answered row of (purpose, subject, promptVersion), averaged
  // over up to five rows when `decide` finds it borderline. Nothing when there is none.
  std::optional<PellDecision> subjectAnswer(const std::string& purpose, const std::string& subject,
                                            const std::string& promptVersion,
                                            const PellDecide& decide = {});
  // The answers of one journal row, averaged over up to five rows of its input hash when
  // borderline (by `borderline` when given, else by `decide`). Nothing when the row or its
  // answers text is missing.
  std::optional<PyJSON> decided(int64_t id, const PellDecide& decide = {},
                                const Borderline& borderline = {});
  // The latest answered row of (purpose, subject, promptVersion) as a decision.
  std::optional<PellDecision> latestAnswer(const std::string& purpose, const std::string& subject,
                                           const std::string& promptVersion);
  // The journal's spend over today's engine day.
  double spentToday();

  PellMode mode() const { return mode_; }
  const PellBudget& budget() const { return budget_; }
  const std::string& engineVersion() const { return engineVersion_; }
  PellCounters counters() const { return counters_; }
  std::vector<PellMissReport> replayMisses() const { return replayMisses_; }
  std::optional<double> blockedUntil() const { return blockedUntil_; }
  PellGatewayBackoff gatewayBackoff() const { return gatewayBackoff_; }

  // A new Pell in mode cacheOnly over the same journal, client, mask, clock, budget and
  // engine version, with the default jitter and a fresh state.
  std::unique_ptr<Pell> cacheOnly() const;
  // Empties the question-mask and borderline memos; counters and misses stay.
  void clearMemos();

  // The canonical text of a value Python counts as true; nothing for an absent or false
  // value (false, 0, 0.0, "", [], {}, null). Throws the writer's nonFiniteFloat.
  static std::optional<std::string> jdumpIfTruthy(const std::optional<PyJSON>& value);

 private:
  PellRequest prepare(const std::string& purpose, const std::string& promptVersion,
                      const PyJSON& state, const PyJSON& questions,
                      const std::optional<std::string>& subject, const std::optional<PyJSON>& refs);
  std::string maskedQuestion(const std::string& text);
  PellResponse sendCooperatively(const PellRequest& request);
  PellResponse replaySend(const PellRequest& request);
  PellResponse replaySendUnchecked(const PellRequest& request);
  PellDecision replayed(const PellRequest& request, const PellResponse& response);
  PellDecision secondOpinion(const PellRequest& request, const PellDecision& first,
                             const std::vector<PellDecisionRecord>& replayedRows);
  std::optional<PellDecision> subjectLookup(const std::string& purpose, const std::string& subject,
                                            const std::string& promptVersion,
                                            const PellDecide& decide);
  // The live call (pell_live_call.cc).
  PellDecision call(const PellRequest& request);
  PellDecision callUnchecked(const PellRequest& request);
  void checkBudget();
  PellDecision journalCall(const PellRequest& request, const std::optional<PellResponse>& response,
                           const std::optional<PellTransportError>& failure, double started);

  std::shared_ptr<DecisionJournal> journal_;
  std::shared_ptr<PellClient> client_;
  std::shared_ptr<const TextMask> mask_;
  std::shared_ptr<const EngineClock> clock_;
  PellMode mode_;
  PellBudget budget_;
  std::string engineVersion_;
  Jitter retryJitter_;

  // Everything the Pell changes while it works.
  PellCounters counters_;
  std::vector<PellMissReport> replayMisses_;
  std::optional<double> blockedUntil_;
  PellGatewayBackoff gatewayBackoff_;
  std::unordered_map<std::string, std::string> questionMasks_;  // question text -> masked
  int64_t questionMaskBytes_ = 0;                               // key plus value bytes
  std::unordered_map<std::string, bool> inputBorderlines_;      // "<hash>|<row id>"
};

}  // namespace tavrel::engine
