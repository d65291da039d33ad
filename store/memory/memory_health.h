// The memory database as a whole: a health report for the memory doctor, the count of
// entities with junk names, rotating backups and throwaway copies of the database file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// A health report. "Live" facts are cold, warm or hot. In every map a NULL key reads as the
// empty text.
struct MemoryHealth {
  // page_size x page_count.
  int64_t databaseBytes = 0;
  int64_t snapshots = 0;
  std::map<std::string, int64_t> sessionsByDigestState{};
  std::map<std::string, int64_t> factsByState{};
  std::map<std::string, int64_t> liveFactsByKind{};
  // Live facts beyond the first of each (kind, non-empty text_key).
  int64_t duplicateLiveFacts = 0;
  int64_t liveFactsWithoutEvidence = 0;
  // Live facts per policy version, NULL as "(none)".
  std::map<std::string, int64_t> factsByPolicyVersion{};
  std::map<std::string, int64_t> followupsByStatus{};
  // Open follow-ups whose snapshot is gone.
  int64_t orphanFollowups = 0;
  int64_t entities = 0;
  std::map<std::string, int64_t> entitiesByTier{};
  // Entities not seen for 30 days that no warm or hot fact is linked to.
  int64_t entitiesWithoutFacts = 0;
  // "<canonical name> (+<n> aliases)", where n counts the comma-separated pieces of the
  // stored aliases text; none without a self entity.
  std::optional<std::string> selfEntity{};
  // Entities with a non-empty page, and those of them built more than 7 days ago.
  int64_t pages = 0;
  int64_t pagesOlderThanWeek = 0;
  // Fresh decision labels, and those not judged yet (replay labels left out).
  int64_t decisionLabels = 0;
  int64_t unjudgedLabels = 0;
  std::map<std::string, int64_t> goldLabelsBySource{};
  std::optional<MemoryReviewRecord> lastReview{};
  // Files directly in the backups folder whose name ends in ".sqlite".
  int64_t backups = 0;
  bool operator==(const MemoryHealth&) const = default;
};

// The report at `now`: the newest review in one read, every count in one further read.
// An absent or unreadable backups folder counts 0 backups.
MemoryHealth memoryHealth(TavrelStore& store, int64_t now,
                          const std::optional<std::string>& backupsDirectory);

// Entities whose canonical name EntityNaming::isJunk rejects.
int64_t junkNamedEntityCount(TavrelStore& store);

// A new rotating backup in "backups" beside the database, keeping the newest `keep` (see
// store/backups.h); returns its path.
std::string backupDatabase(TavrelStore& store, int keep, int64_t now);

// A consistent, verified copy of the whole database at `to`, replacing a file there; under
// the write lease on a read-write store.
void copyDatabase(TavrelStore& store, const std::string& to);

}  // namespace tavrel::store
