// The fact writer: one captured session's candidate lines become labelled decisions and
// remembered facts.
//
// `write` indexes the session's lines (`LineIndex::candidates`), reuses the labels an
// earlier read of the same session gave under the current policy version, asks the
// memory-select decision about the rest in size-bounded calls run a few at a time, and
// then, in one write transaction, records every answered call as a decision batch with one
// label per decided line, replaces the session's facts with one fact per merged selection
// of non-noise lines (each with one evidence span) and returns the follow-up records that
// task facts carry (not stored here).
//
// The session's earlier facts are replaced only when the rewrite has answers: when no call
// was answered and nothing was reused (signed out, spend cap, every call refused) or when a
// call fails outright, the earlier facts stay exactly as they were.
//
// Calls are packed greedily under two budgets: `selectLinesPerCall` lines and
// `selectMaxRequestChars` UTF-16 units of the request's JSON text as our writer produces
// it. The size is kept as a running sum of each line's share of that text, so packing is
// linear in the lines. A line too long for a request alone is sent cut to the longest
// prefix (plus "…") that fits, while its label and fact refer to the whole line; a line
// that does not fit even cut to `selectMinChars` characters is dropped and logged.
//
// At most `selectConcurrentCalls` calls are in flight. A call refused as 400, 404, a bad or
// inconsistent answer, or not supported loses only its lines; any other failure stops the
// calls not yet started, asks the running ones to stop, and is thrown from `write`.
//
// A writer holds references to its store, client, config and rules; the caller keeps them
// alive. `write` of one session must not overlap another of the same session (the session
// lock keeps them apart); different sessions may be written at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/decision.h"
#include "llm/json_value.h"
#include "llm/llm_errors.h"
#include "memory/digest/chrome_detector.h"
#include "memory/digest/followup_rules.h"
#include "memory/digest/line_index.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "store/records/chronicle_records.h"
#include "store/records/fact_records.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory {

class FactWriter {
 public:
  // One memory-select request: `asked` as sent (a lone long line may be cut), `lines` the
  // same lines uncut, `state` the state object built from `asked`.
  struct Call {
    std::vector<IndexedLine> asked;
    std::vector<IndexedLine> lines;
    llm::JSONValue state;
    bool operator==(const Call&) const = default;
  };

  struct Outcome {
    int64_t candidateLines = 0;
    int64_t chunks = 0;  // calls answered
    int64_t factsWritten = 0;
    std::map<store::FactKind, int64_t> factsByKind{};
    int64_t coldFacts = 0;
    int64_t labelsWritten = 0;
    std::vector<store::FollowupRecord> followups{};
    // No call answered and nothing reused: no fact was touched.
    bool unserved = false;
    std::optional<llm::ServedBy> servedBy{};
    int64_t listViewSnapshots = 0;
    int64_t delegated = 0;
    int64_t ledgerConfidences = 0;
    int64_t reusedLines = 0;
    bool operator==(const Outcome&) const = default;
  };

  static constexpr size_t kMaxTitleChars = 600;
  static constexpr size_t kMaxFollowupChars = 240;
  static constexpr size_t kThinChars = 7;
  static constexpr int64_t kDayMs = 86'400'000;

  FactWriter(store::TavrelStore& store, const LLMClient& client, const MemoryConfig& config,
             const FollowupRules& rules)
      : store_(store), client_(client), config_(config), rules_(rules) {}

  // Rewrites the session's facts from its snapshots (oldest first). `chrome` holds the
  // hashes of the app's chrome lines; `summary` is the digest's summary (may be empty).
  // Throws the store's errors and the model errors that are not refusals; `stop` cancels
  // the calls in flight.
  Outcome write(const store::SessionRecord& session,
                const std::vector<store::SnapshotRecord>& snapshots, const ChromeHashes& chrome,
                const std::string& summary, int64_t now, std::stop_token stop = {}) const;

  // The calls that ask about `lines`, packed in order. `window` is the description of the
  // window's class, none when it has no class.
  static std::vector<Call> calls(const std::string& app, const std::optional<std::string>& title,
                                 store::SessionKind kind, const std::string& summary,
                                 const std::vector<IndexedLine>& lines,
                                 const std::optional<std::string>& window,
                                 const MemoryConfig& config);

  // The answers by call index, asking at most `concurrently` calls at once.
  static std::map<size_t, llm::DecisionResponse> ask(const std::vector<Call>& calls,
                                                     const LLMClient& client, int64_t concurrently,
                                                     int64_t sessionID, std::stop_token stop = {});

  // The state object of a call: "app", "title", "window", "summary" and "lines".
  static llm::JSONValue state(const std::string& app, const std::string& title,
                              const std::string& window, const std::string& summary,
                              const std::vector<IndexedLine>& lines);
  // {"<n>": {"snapshot_id", "revision", "text_hash", "offset", "length", "origin"}, …}.
  static llm::JSONValue meta(const std::vector<IndexedLine>& lines);
  // The self entity's name and aliases; empty without a self entity.
  static std::vector<std::string> selfNames(store::TavrelStore& store);
  // Seven characters or fewer once trimmed, or no letter and no unit mark ($ € £ ₸ ¥ %).
  static bool isTooThin(std::string_view text);
  // A person's own task line in an agent session: handed to the agent.
  static bool isDelegated(LineOrigin origin, store::FactKind kind, store::SessionKind session);
  // task_mine and task_theirs.
  static bool bearsFollowup(store::FactKind kind);
  // The error's case as a short word for log lines ("serverError(404)", "badResponse", …).
  static std::string refusalCategory(const llm::LLMError& error);
  // Whether a call failing with `error` only loses its own lines.
  static bool isRefusal(const llm::LLMError& error);
  // The length of `text` in UTF-16 code units.
  static int64_t utf16Length(std::string_view text);
  // The text a selection's follow-up carries: the text itself up to kMaxFollowupChars
  // characters, else its first kMaxFollowupChars characters cut just after their last
  // sentence end (`FollowupAdmission::lastSentenceEnd`), kept whole when there is none.
  static std::string followupText(std::string_view text);

 private:
  store::TavrelStore& store_;
  const LLMClient& client_;
  const MemoryConfig& config_;
  const FollowupRules& rules_;
};

}  // namespace tavrel::memory
