// Erasing all memory, and the small reads that size and scope an erase.
//
// `eraseAllMemory` deletes the rows of seventy tables in a fixed order, children before
// parents, in one write transaction (other readers see all of it or none), then compacts the
// file so that no byte of the erased memory is left on disk. The full-text indexes keep the
// words of deleted rows in their segments (and VACUUM copies live index rows as they are),
// so the same transaction empties every index first and rebuilds each from what is left of
// its documents after the deletes (store/secure_forgetting.h). After the commit VACUUM
// rebuilds the main file without the freed pages, and a TRUNCATE checkpoint empties the
// "-wal" file, which in WAL mode still holds the pages written before. Last it sets 0600 on
// the file and its sidecars.
//
// What stays: every table of settings (exclusions, time rules, schedules, drift rules,
// automations, remask and capture state, usage and the rest not listed in erase.cc), writing
// rules of the tiers "stated" and "learned", and, on request, the identity facts the person
// confirmed (without their evidence, which names erased sessions). The person's own open
// questions (`memory_gaps`) are memory and go with the rest.
//
// A table that an older schema lacks is skipped and counts 0. Each count is what that
// table's own DELETE removed; rows removed through cascades are counted nowhere.
//
// The erase is committed before the compaction runs. A compaction that fails, or that a
// reader holds up, therefore does not undo or hide the erase: the counts come back with
// `compactionFailed` set and the reason, and a later forget or opening completes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/secure_forgetting.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Rows deleted per table by one erase, and what became of the compaction after it.
struct EraseCounts : CompactionOutcome {
  int64_t snapshots = 0, sessions = 0, chronicle = 0, entities = 0, entityMentions = 0,
          entityLinks = 0, mergeSuggestions = 0, followups = 0, identityFacts = 0, timeLedger = 0,
          briefs = 0, nudgeState = 0, jobs = 0, connectedApps = 0, actionLog = 0, writingRules = 0,
          tasks = 0, taskSteps = 0, automationRuns = 0, procedures = 0, chatTurns = 0,
          remoteAnswers = 0, documents = 0, calls = 0, callSpeakers = 0, callSegments = 0,
          flowSessions = 0, flowLanes = 0, flowObservations = 0, flowIntentChecks = 0,
          flowNextSteps = 0, flowSensorRuns = 0, flowSensorPacks = 0, flowWorkContexts = 0,
          flowWorkReadings = 0, flowWindowReads = 0, flowWorkUnderstandingEvents = 0,
          flowWorkUnderstandingSources = 0, flowWorkReplays = 0, flowWorkReplayLanes = 0,
          flowWorkReplaySources = 0, dictationRuns = 0, decisionLabels = 0, decisionBatches = 0,
          facts = 0, vocabulary = 0, flowEvents = 0, flowQueue = 0, flowReviews = 0, tips = 0;
  // The person's unanswered memory questions.
  int64_t memoryGaps = 0;

  // Every count except `dictationRuns` and `vocabulary` (dictation data the person keeps
  // control of elsewhere), `memoryGaps` included.
  int64_t total() const;

  bool operator==(const EraseCounts&) const = default;
};

// The writing-rule tiers the erase removes: "example", "observed".
const std::vector<std::string>& erasedWritingRuleTiers();

// Erases the memory as described above. Throws the database error of a failing delete (the
// transaction then rolls back whole: nothing is erased) or StoreError::storageUnavailable.
EraseCounts eraseAllMemory(TavrelStore& store, bool keepConfirmedIdentity);

// Deletes the queued "rebuild_stale" and "vacuum" jobs except the oldest queued one of each
// kind; returns how many went.
int64_t collapseCleanupJobs(TavrelStore& store);

// Whether the database has a table of that name (inside the caller's read or write).
bool tableExists(platform::Database& db, const std::string& name);

// The moments that mention the entity, ascending.
std::vector<int64_t> snapshotIDsMentioningEntity(TavrelStore& store, int64_t entityID);

struct NameCount {
  std::string name;
  int64_t count = 0;
  bool operator==(const NameCount&) const = default;
};

// The apps (web domains, never empty) of the moments captured in [from, to] (each bound
// optional), most moments first, ties by name; at most `limit`, none for a limit below 1.
std::vector<NameCount> distinctApps(TavrelStore& store, std::optional<int64_t> from,
                                    std::optional<int64_t> to, int64_t limit);
std::vector<NameCount> distinctDomains(TavrelStore& store, std::optional<int64_t> from,
                                       std::optional<int64_t> to, int64_t limit);

// The capture times of the oldest and the newest moment; none without moments.
std::optional<std::pair<int64_t, int64_t>> snapshotTimeBounds(TavrelStore& store);

// The capture time of the moment at the zero-based `offset` among those captured in
// [from, to], oldest first; none for a negative offset or a range with fewer moments.
std::optional<int64_t> snapshotTimestamp(TavrelStore& store, int64_t offset,
                                         std::optional<int64_t> from, int64_t to);

}  // namespace tavrel::store
