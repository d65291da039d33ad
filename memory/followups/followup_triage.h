// The nightly triage of open follow-ups: for each of the open follow-ups left untouched
// longest, the calibrated decision model is asked (role followup_triage) whether it is the
// same open loop as one of its similar open follow-ups, whether it is an open loop at all,
// and whose loop it is. A clear duplicate is folded into the older row, what is no task is
// dismissed as "not_a_task", and a missing owner is filled in. Every answer is kept as a
// decision label in one decision batch per follow-up, also in a dry run, for the judge and
// the replays.
//
//   FollowupTriagePass pass{store, client, config, periods};
//   FollowupTriagePass::Outcome o = pass.run(nowMs, config.reviewTriagePerNight, false);
//   o.asked; o.folded; o.notTasks; o.ownersSet; o.unserved; o.errors;
//
// Every write after the model's answer is conditional on the row as the person may have left
// it while the model was asked: a fold dismisses only a row that is still open and not
// confirmed, "not_a_task" only an open, unconfirmed row, and an owner is written only where
// none or "unknown" is stored. Counters count rows that changed.
//
// Thresholds: a duplicate needs a probability of at least `duplicateThreshold()` (0.8, or
// TAVREL_MEMORY_TAU_DUPLICATE_OF as read once per process); no task is an `is_task` below
// 0.3; an owner needs a probability of at least 0.7; similar follow-ups share at least half
// of the smaller word set; at most 6 are offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "llm/decision.h"
#include "llm/json_value.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "store/memory/followups.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory {

namespace FollowupTriage {

// The follow-up being asked about.
struct Subject {
  int64_t id = 0;
  store::FollowupKind kind = store::FollowupKind::todo;
  std::string text;
  std::optional<std::string> owner;
  std::optional<std::string> dueHint;
  // The creation day, "yyyy-MM-dd" in the user's calendar.
  std::string opened;
  int64_t seenCount = 1;
  // The bundle id of the app of the follow-up's session, when known.
  std::optional<std::string> app;
  bool operator==(const Subject&) const = default;
};

// One similar open follow-up offered as a possible duplicate.
struct Candidate {
  int64_t id = 0;
  store::FollowupKind kind = store::FollowupKind::todo;
  std::string text;
  std::optional<std::string> owner;
  std::string opened;
  bool operator==(const Candidate&) const = default;
};

// The model's answer as the pass uses it.
struct Reading {
  std::optional<int64_t> duplicateOf;
  // 0 when no duplicate was named.
  double duplicateProbability = 0;
  // The probability that the follow-up is an open loop.
  double isTask = 0;
  std::string owner;
  double ownerProbability = 0;
  bool operator==(const Reading&) const = default;
};

inline constexpr double kNotATaskBelow = 0.3;
inline constexpr double kOwnerAtLeast = 0.7;
inline constexpr double kMinOverlap = 0.5;
inline constexpr size_t kMaxCandidates = 6;
inline constexpr size_t kMinWordChars = 3;

// The duplicate threshold: 0.8, or the DUPLICATE_OF override as read on first use.
double duplicateThreshold();

// The similar follow-ups of `row` in `pool`: rows other than itself whose words (of 3
// characters or more) overlap the row's by at least half of the smaller set; by overlap
// descending, then id ascending; at most 6.
std::vector<store::FollowupRow> candidates(const store::FollowupRow& row,
                                           const std::vector<store::FollowupRow>& pool);
// The candidates of many rows of one pool: each row's words are read once, and a row's
// similar rows are found through the rows sharing a word with it. Gives what `candidates`
// gives over the pool's rows that were not removed. The pool must outlive the index; one
// thread at a time.
class CandidateIndex {
 public:
  explicit CandidateIndex(const std::vector<store::FollowupRow>& pool);
  // `candidates(pool[index], rows not removed)`.
  std::vector<store::FollowupRow> candidates(size_t index) const;
  // Leaves the row with this id out of later answers (no-op when none has it).
  void remove(int64_t id);

 private:
  const std::vector<store::FollowupRow>& pool_;
  // Per row: its distinct word numbers, ascending.
  std::vector<std::vector<uint32_t>> words_;
  // Per word number: the rows holding it, ascending.
  std::vector<std::vector<uint32_t>> postings_;
  std::vector<bool> removed_;
  // Scratch of `candidates`: a shared-word count per row, all zero between calls.
  mutable std::vector<uint32_t> shared_;
};

// The state object shown to the model: "followup", and "similar" when there are candidates.
llm::JSONValue state(const Subject& subject, const std::vector<Candidate>& candidates);
// "duplicate_of" (only with candidates), "is_task" and "owner", in this order.
llm::DecisionQuestions questions(const std::vector<Candidate>& candidates);
// The reading of an answer; none without a yes/no "is_task" and a choice "owner".
std::optional<Reading> read(const llm::DecisionResponse& response);

}  // namespace FollowupTriage

struct FollowupTriagePass {
  struct Outcome {
    int64_t asked = 0;
    int64_t calls = 0;
    int64_t labels = 0;
    int64_t folded = 0;
    int64_t notTasks = 0;
    int64_t ownersSet = 0;
    bool unserved = false;
    std::optional<llm::ServedBy> servedBy;
    // "followup <id>: <error>", at most 20.
    std::vector<std::string> errors;
    bool operator==(const Outcome&) const = default;
  };

  // What one triage did: at most one of folded, dismissed and ownerSet.
  struct Applied {
    int64_t labels = 0;
    llm::ServedBy servedBy = llm::ServedBy::decision;
    bool folded = false;
    // With a fold: the row the store dismissed.
    std::optional<int64_t> foldedAway;
    bool dismissed = false;
    bool ownerSet = false;
    bool operator==(const Applied&) const = default;
  };

  // The most open follow-ups read as the pool.
  static constexpr int64_t kMaxPool = 100'000;
  // The pass stops after this many failed triages.
  static constexpr size_t kMaxErrors = 20;

  store::TavrelStore& store;
  const LLMClient& client;
  const MemoryConfig& config;
  const PeriodCalendar& periods;

  // Triages at most `limit` unconfirmed open follow-ups, least recently updated first. A
  // limit below 1 reads nothing. Model errors other than bad response, not supported and
  // server errors 400 and 404 (which stop the pass as unserved) are thrown, and so is
  // `Cancelled`; other errors of a triage are listed in `errors` and the pass goes on, up
  // to 20.
  Outcome run(int64_t now, int64_t limit, bool dryRun) const;
  // One follow-up against the open follow-ups it may duplicate: one model call, one batch
  // and its labels, then at most one change (none in a dry run). Throws store and model
  // errors; a response that breaks the questions' invariants or lacks "is_task" or "owner"
  // fails with LLMError::badResponse("followup_triage: ...") before anything is written.
  Applied triage(const store::FollowupRow& subject, const std::vector<store::FollowupRow>& pool,
                 int64_t now, bool dryRun) const;
  // The same with the candidates already found (`FollowupTriage::candidates` order).
  Applied ask(const store::FollowupRow& subject, const std::vector<store::FollowupRow>& similar,
              int64_t now, bool dryRun) const;
};

// Conditional writes for answers that arrive after the row may have changed; each returns
// whether a row changed.
// Dismisses `id` as a duplicate of `into` (adding its seen count) while `id` is open or
// possibly done and not confirmed, and `into` exists.
bool foldFollowupIfOpen(store::TavrelStore& store, int64_t id, int64_t into, int64_t now);
// Dismisses `id` with `reason` while it is open and not confirmed.
bool dismissFollowupIfOpen(store::TavrelStore& store, int64_t id, const std::string& reason,
                           int64_t now);
// Writes the owner while none or "unknown" is stored.
bool setFollowupOwnerIfUnknown(store::TavrelStore& store, int64_t id, const std::string& owner,
                               int64_t now);

}  // namespace tavrel::memory
