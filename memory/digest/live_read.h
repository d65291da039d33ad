// The live read: the newest lines of a conversation that is still open become memory at
// once, without waiting for the session's digest.
//
// `LiveRead::run` takes the session's three newest snapshots, keeps the lines no earlier
// pass read (`LiveLines`), asks the memory-select decision about at most 15 of them under a
// deadline, and from a usable answer stores the decision batch and labels, writes facts for
// the task lines, sticks and promotes their follow-ups, and returns one `ListEvent` per
// asked line. Only an open screen session whose newest window is a conversation is read.
// `run` never throws: every failure becomes a report whose outcome says what happened, and
// a failed decision stores nothing, so the same lines are asked next time.
//
// The decision races its deadline (at least 1 ms): whichever settles first wins, a failing
// call ends the wait at once, and an answer after the deadline is dropped. A call still
// running at the deadline is asked to stop through its stop token and is waited for before
// `decide` returns, so no call outlives the client it uses; the model clients here end a
// stopped call at once.
//
// `readLive` holds the session's lock around the read, so a live read and the session's
// digest never overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "llm/decision.h"
#include "memory/digest/chrome_detector.h"
#include "memory/digest/followup_rules.h"
#include "memory/digest/live_lines.h"
#include "memory/digest/session_digester.h"
#include "memory/digest/session_locks.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "platform/enum_texts.h"

namespace tavrel::memory {

// Limits published for whoever schedules live reads.
struct LiveReadLimits {
  static constexpr int64_t minGapMs = 10'000;
  static constexpr size_t maxLinesPerRead = 15;
  static constexpr size_t contextLines = 8;
  static constexpr int64_t maxCallsPerWindowHour = 30;
  static constexpr int64_t maxCallsPerHour = 120;
  static constexpr int64_t decisionDeadlineMs = 15'000;
  static constexpr int64_t backoffMs = 300'000;
};

struct LiveReadReport {
  enum class Outcome { read, nothingNew, failed, notEligible };

  int64_t sessionID = 0;
  Outcome outcome = Outcome::notEligible;
  int64_t calls = 0;
  int64_t questions = 0;
  int64_t linesLeft = 0;
  int64_t tasksWritten = 0;
  std::vector<ListEvent> events{};
  bool operator==(const LiveReadReport&) const = default;
};
TAVREL_ENUM_TEXTS(LiveReadReport::Outcome, "read", "nothingNew", "failed", "notEligible");

class LiveRead {
 public:
  LiveRead(store::TavrelStore& store, const LLMClient& client, const MemoryConfig& config,
           ChromeCache& chromeCache, const FollowupRules& rules, DigestNeighbours& neighbours)
      : store_(store),
        client_(client),
        config_(config),
        chromeCache_(chromeCache),
        rules_(rules),
        neighbours_(neighbours) {}

  // The read under the session's lock.
  LiveReadReport readLive(SessionLocks& locks, int64_t sessionID, int64_t firstChangeAt,
                          int64_t now, int64_t decisionDeadlineMs);
  // The read; never throws.
  LiveReadReport run(int64_t sessionID, int64_t firstChangeAt, int64_t now,
                     int64_t decisionDeadlineMs);
  // The body of `run`; throws the store's errors.
  LiveReadReport read(int64_t sessionID, int64_t firstChangeAt, int64_t now,
                      int64_t decisionDeadlineMs);

  // The client's answer, or none when the deadline passed first or the call failed.
  static std::optional<llm::DecisionResponse> decide(const llm::DecisionRequest& request,
                                                     const LLMClient& client, int64_t deadlineMs);
  // Why an answer breaks the request: "unasked_answer", "missing_answer" or "bad_answer".
  static std::string unusableDetail(const llm::DecisionResponse& response,
                                    const llm::DecisionRequest& request);

  // Stores a usable answer and returns the read's report.
  LiveReadReport write(const llm::DecisionResponse& response, const llm::DecisionRequest& request,
                       const llm::JSONValue& state, const std::vector<IndexedLine>& asked,
                       const std::set<int64_t>& sentLines, int64_t linesLeft,
                       const store::SessionRecord& session,
                       const std::vector<store::SnapshotRecord>& snapshots,
                       const std::string& policy, int64_t firstChangeAt, int64_t now);

 private:
  store::TavrelStore& store_;
  const LLMClient& client_;
  const MemoryConfig& config_;
  ChromeCache& chromeCache_;
  const FollowupRules& rules_;
  DigestNeighbours& neighbours_;
};

}  // namespace tavrel::memory
