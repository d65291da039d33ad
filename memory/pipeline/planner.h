// The planner: decides which memory jobs ought to exist and queues them; it calls no model and
// writes no summary. Every job goes in through `enqueueJobIfAbsent`, so passes may repeat
// without queueing work twice.
//
// A full pass (`plan`) runs, in order: the follow-up sweep, digests (unparking, then pending
// and stale sessions), hours, days, weeks, months, years, wiki pages, identity, judge, nightly
// review and remask. A step that throws adds "plan <step>: <error>" to the report's errors
// and the pass goes on; what the step did before stays done. The drain pass
// (`planDigestsEndedSinceLastDrain`) queues digests of the sessions that ended since the last
// drain pass, so a session is digested soon after it ends.
//
//   Planner planner(store, config, PeriodCalendar("Europe/Berlin"));
//   RunReport report = planner.plan(nowMs);
//
// Copies of a planner share one drain mark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/run_report.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// When the last drain pass ran; one per pipeline, shared by copies of its planner.
class DrainDigestMark {
 public:
  // In one step: the previous pass time (`fallback` before the first pass), then `now` becomes
  // the pass time.
  int64_t consume(int64_t now, int64_t fallback);
  std::optional<int64_t> lastPassAt() const;

 private:
  mutable std::mutex mutex_;
  std::optional<int64_t> lastPassAt_;
};

// The rule sweep of open follow-ups: the store, now and the row limit; returns how many
// follow-ups it dismissed. Throws the store's errors.
using FollowupSweepPass = std::function<int64_t(store::TavrelStore&, int64_t now, int64_t limit)>;

// The judge's job target for a model role's stored name: the 32-bit FNV-1a hash of the name's
// UTF-8 bytes; none for a text that names no model role.
std::optional<int64_t> judgeTarget(std::string_view role);
// The model role whose `judgeTarget` is `target` (the roles tried in declaration order).
std::optional<std::string> judgeRole(int64_t target);

class Planner {
 public:
  enum class Change { unchanged, tooLittle, changed };

  Planner(store::TavrelStore& store, MemoryConfig config, PeriodCalendar periods,
          FollowupSweepPass followupSweep = nullptr);

  // One full pass; never throws.
  RunReport plan(int64_t now) const;
  // Digests of the sessions that ended since the previous drain pass; never throws.
  RunReport planDigestsEndedSinceLastDrain(int64_t now) const;

  // Whether an ended session showed text its window had not shown before, and enough of it.
  Change changeAgainstPreviousDigest(const store::SessionRecord& session) const;

  const std::shared_ptr<DrainDigestMark>& drainMark() const { return drainMark_; }

 private:
  void planDigests(int64_t now, RunReport& report) const;
  void unparkOutageFailures(int64_t now, RunReport& report) const;
  void planDigest(const store::SessionRecord& session, int64_t now, RunReport& report) const;
  void planHours(int64_t now, RunReport& report) const;
  void planLevel(store::ChronicleLevel level, int64_t now, RunReport& report) const;
  void planWikiPages(int64_t now, RunReport& report) const;
  void planIdentity(int64_t now, RunReport& report) const;
  void planJudge(int64_t now, RunReport& report) const;
  void planReview(int64_t now, RunReport& report) const;
  void planRemask(int64_t now, RunReport& report) const;
  std::map<store::EntityType, WikiCoverage> coverage() const;
  void markSkipped(int64_t sessionID, DigestSkipReason reason, RunReport& report) const;

  store::TavrelStore* store_;
  MemoryConfig config_;
  PeriodCalendar periods_;
  FollowupSweepPass followupSweep_;
  std::shared_ptr<DrainDigestMark> drainMark_;
};

}  // namespace tavrel::memory
