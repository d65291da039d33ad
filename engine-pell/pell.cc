// The decision call: preparation with its question-mask memo, the journal lookup, the
// three modes, the borderline test with its memo, second opinions, and the lookups by
// subject and by row. The live call itself is in pell_live_call.cc.
#include "engine-pell/pell.h"

#include <random>

#include "engine-pell/pell_cooperation.h"

namespace tavrel::engine {

namespace {

constexpr int64_t kMemoEntries = 4096;
constexpr int64_t kMemoBytes = 1048576;

// A row's stored answers as a value: null when absent or not JSON.
PyJSON answersOf(const std::optional<std::string>& text) {
  return PyJSON::load(text, PyJSON()).value_or(PyJSON());
}

std::vector<PyJSON> answerSets(const std::vector<PellDecisionRecord>& rows) {
  std::vector<PyJSON> sets;
  for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(PellConstants::secondK); ++i) {
    sets.push_back(answersOf(rows[i].answers));
  }
  return sets;
}

}  // namespace

Pell::Jitter Pell::defaultRetryJitter() {
  return [] {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    constexpr uint64_t kSteps = uint64_t{1} << 53;
    std::uniform_int_distribution<uint64_t> step(0, kSteps);
    return static_cast<double>(step(engine)) / static_cast<double>(kSteps);
  };
}

Pell::Pell(std::shared_ptr<DecisionJournal> journal, std::shared_ptr<PellClient> client,
           std::shared_ptr<const TextMask> mask, std::shared_ptr<const EngineClock> clock,
           PellMode mode, PellBudget budget, std::string engineVersion, Jitter retryJitter)
    : journal_(std::move(journal)),
      client_(std::move(client)),
      mask_(std::move(mask)),
      clock_(std::move(clock)),
      mode_(mode),
      budget_(budget),
      engineVersion_(std::move(engineVersion)),
      retryJitter_(retryJitter ? std::move(retryJitter) : defaultRetryJitter()) {}

std::unique_ptr<Pell> Pell::cacheOnly() const {
  return std::make_unique<Pell>(journal_, client_, mask_, clock_, PellMode::cacheOnly, budget_,
                                engineVersion_);
}

void Pell::clearMemos() {
  inputBorderlines_.clear();
  questionMasks_.clear();
  questionMaskBytes_ = 0;
}

std::optional<std::string> Pell::jdumpIfTruthy(const std::optional<PyJSON>& value) {
  if (!value || !pellTruthy(*value)) return std::nullopt;
  return value->jdump();
}

// ---- Preparation ----

std::string Pell::maskedQuestion(const std::string& text) {
  if (auto it = questionMasks_.find(text); it != questionMasks_.end()) return it->second;
  std::string masked = mask_->mask(text);
  const auto size = static_cast<int64_t>(text.size() + masked.size());
  if (size <= kMemoBytes) {
    if (static_cast<int64_t>(questionMasks_.size()) >= kMemoEntries ||
        questionMaskBytes_ + size > kMemoBytes) {
      questionMasks_.clear();
      questionMaskBytes_ = 0;
    }
    questionMasks_.emplace(text, masked);
    questionMaskBytes_ += size;
  }
  return masked;
}

PellRequest Pell::prepare(const std::string& purpose, const std::string& promptVersion,
                          const PyJSON& state, const PyJSON& questions,
                          const std::optional<std::string>& subject,
                          const std::optional<PyJSON>& refs) {
  try {
    return PellRequest::prepare(purpose, promptVersion, state, questions, subject, refs, *mask_,
                                [this](const std::string& text) { return maskedQuestion(text); });
  } catch (const PellFailure&) {
    ++counters_.errors;
    throw;
  }
}

// ---- Ask ----

PellDecision Pell::ask(const std::string& purpose, const std::string& promptVersion,
                       const PyJSON& state, const PyJSON& questions,
                       const std::optional<std::string>& subject, const std::optional<PyJSON>& refs,
                       const PellDecide& decide, bool decideIsOfInput) {
  // 1. Opening: let the engine serve urgent work, then check the run may go on.
  if (const PellCooperation* coop = PellCooperation::current()) {
    if (coop->checkpoint) coop->checkpoint();
    if (coop->validate) coop->validate();
  }
  const PellRequest request = prepare(purpose, promptVersion, state, questions, subject, refs);

  // 2. The journal answers a repeated input in every mode.
  PellDecision decision;
  std::vector<PellDecisionRecord> replayedRows;
  if (auto row = journal_->firstAnswered(request.inputHash())) {
    ++counters_.hits;
    decision = PellDecision{row->id, answersOf(row->answers), true};
  } else {
    // 3. A miss, by mode.
    switch (mode_) {
      case PellMode::live:
        decision = call(request);
        break;
      case PellMode::replay: {
        PellResponse response = replaySend(request);
        decision = replayed(request, response);
        replayedRows = std::move(response.replayedRows);
        break;
      }
      case PellMode::cacheOnly:
        ++counters_.misses;
        throw PellFailure::cacheMiss(request.inputHash());
    }
  }

  // 4. Borderline: does a nudge of the answers change the caller's decision?
  if (!decide) return decision;
  bool verdict;
  const std::string key = request.inputHash() + "|" + std::to_string(decision.id);
  auto memo = decideIsOfInput ? inputBorderlines_.find(key) : inputBorderlines_.end();
  if (memo != inputBorderlines_.end()) {
    verdict = memo->second;
  } else {
    verdict = PellAnswers::borderline(decide, decision.answers, PellConstants::secondEps);
    if (decideIsOfInput) {
      if (inputBorderlines_.size() > static_cast<size_t>(kMemoEntries - 1)) {
        inputBorderlines_.clear();
      }
      inputBorderlines_[key] = verdict;
    }
  }
  if (!verdict) return decision;
  return secondOpinion(request, decision, replayedRows);
}

// 5. Up to secondK answer sets of the same input, averaged.
PellDecision Pell::secondOpinion(const PellRequest& request, const PellDecision& first,
                                 const std::vector<PellDecisionRecord>& replayedRows) {
  ++counters_.seconds;
  std::vector<PellDecisionRecord> rows = journal_->answered(request.inputHash());
  if (rows.empty()) rows = replayedRows;
  std::vector<PyJSON> sets = answerSets(rows);
  if (sets.empty()) sets.push_back(first.answers);
  bool cached = first.cached;

  while (mode_ == PellMode::live && static_cast<int64_t>(sets.size()) < PellConstants::secondK) {
    PyJSONObject refs;
    if (request.refs() && request.refs()->objectValue()) refs = *request.refs()->objectValue();
    refs.set("second", PyJSON(static_cast<int64_t>(sets.size())));
    const PellRequest again = request.withRefs(PyJSON(std::move(refs)));

    std::optional<PellDecision> got;
    std::exception_ptr error;
    try {
      got = callUnchecked(again);
    } catch (...) {
      error = std::current_exception();
    }
    if (const PellCooperation* coop = PellCooperation::current(); coop && coop->validate) {
      try {
        coop->validate();
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const PellFailure&) {
        break;  // keep the sets held; any other error ends the ask
      }
    }
    sets.push_back(std::move(got->answers));
    cached = false;
  }
  return PellDecision{first.id, PellAnswers::mean(sets, request.questions()), cached};
}

// ---- Sending and replay ----

PellResponse Pell::sendCooperatively(const PellRequest& request) {
  if (const PellCooperation* coop = PellCooperation::current(); coop && coop->send) {
    return coop->send(*client_, request);
  }
  return client_->send(request);
}

PellResponse Pell::replaySend(const PellRequest& request) {
  std::optional<PellResponse> response;
  std::exception_ptr error;
  try {
    response = replaySendUnchecked(request);
  } catch (...) {
    error = std::current_exception();
  }
  if (const PellCooperation* coop = PellCooperation::current(); coop && coop->validate) {
    coop->validate();
  }
  if (error) std::rethrow_exception(error);
  return std::move(*response);
}

PellResponse Pell::replaySendUnchecked(const PellRequest& request) {
  try {
    return sendCooperatively(request);
  } catch (const PellReplayMiss& miss) {
    ++counters_.misses;
    replayMisses_.push_back(miss.report());
    throw;
  } catch (const PellFailure& failure) {
    if (failure.kind() == PellFailure::Kind::cacheMiss) ++counters_.misses;
    throw;
  }
}

PellDecision Pell::replayed(const PellRequest&, const PellResponse& response) {
  if (!response.replayed) {
    throw PellFailure::pellError(
        "replay mode needs a ReplayPellClient: the answer names no journal row");
  }
  ++counters_.hits;
  return PellDecision{response.replayed->id,
                      response.answers ? PellAnswers::canonical(*response.answers) : PyJSON(),
                      true};
}

// ---- Lookups without a call ----

std::optional<PellDecision> Pell::subjectAnswer(const std::string& purpose,
                                                const std::string& subject,
                                                const std::string& promptVersion,
                                                const PellDecide& decide) {
  return subjectLookup(purpose, subject, promptVersion, decide);
}

std::optional<PellDecision> Pell::subjectLookup(const std::string& purpose,
                                                const std::string& subject,
                                                const std::string& promptVersion,
                                                const PellDecide& decide) {
  const auto latest = journal_->latestAnswered(purpose, subject, promptVersion);
  if (!latest || !latest->inputHash) return std::nullopt;
  const std::vector<PellDecisionRecord> rows = journal_->answered(*latest->inputHash);
  if (rows.empty()) return std::nullopt;
  PyJSON answers = answersOf(rows.front().answers);
  if (decide && PellAnswers::borderline(decide, answers, PellConstants::secondEps)) {
    answers = PellAnswers::mean(answerSets(rows), std::nullopt);
  }
  return PellDecision{rows.front().id, std::move(answers), true};
}

std::optional<PyJSON> Pell::decided(int64_t id, const PellDecide& decide,
                                    const Borderline& borderline) {
  const auto row = journal_->record(id);
  if (!row || !row->answers) return std::nullopt;
  const PyJSON answers = answersOf(row->answers);
  if (!decide) return answers;
  const bool verdict = borderline
                           ? borderline(*row->answers, answers)
                           : PellAnswers::borderline(decide, answers, PellConstants::secondEps);
  if (!verdict) return answers;
  std::vector<PellDecisionRecord> rows;
  if (row->inputHash) rows = journal_->answered(*row->inputHash);
  return PellAnswers::mean(answerSets(rows), std::nullopt);
}

std::optional<PellDecision> Pell::latestAnswer(const std::string& purpose,
                                               const std::string& subject,
                                               const std::string& promptVersion) {
  const auto row = journal_->latestAnswered(purpose, subject, promptVersion);
  if (!row) return std::nullopt;
  return PellDecision{row->id, answersOf(row->answers), true};
}

}  // namespace tavrel::engine
