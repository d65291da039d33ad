// Forgetting captured moments, and cleaning up what was built from them.
//
// When the person deletes moments, nothing built from them may go on presenting their
// content. The schema takes care of rows tied to a moment by reference (its full-text
// entry, entity mentions, fact evidence, follow-ups and the rest go with the moment's row).
// This area handles what the schema cannot see: derived rows that name moments or sessions
// inside text or inside JSON lists.
//
// Nothing is rebuilt here. Dependents are marked stale, weakened or stripped, and a
// "rebuild_stale" and a "vacuum" job are queued so that the memory's job runner rebuilds
// what is stale and compacts the file:
//
//   sessions          digest_state 'stale'
//   chronicle         state 'stale', from the hours that list the sessions up through the
//                     days, weeks, months and years built from them (a confirmed row only
//                     when the person's own text may be touched; a deleted row never)
//   entities          forgotten citations stripped from the page; mentions_since_build
//                     raised to at least 3 (unconfirmed pages); a confirmed page built after
//                     the forgotten captures gets page_sources_deleted_at
//   identity_facts    unlocked facts resting on emptied sessions drop to 0.2
//   facts             facts left without evidence become 'stale' with an empty text key
//   flow rows         reviews, tips, sensor packs, decision labels and batches citing a
//                     moment become 'stale' (packs lose their text, labels and batches
//                     their state JSON); evidence copies made by sensor runs are deleted
//   time_ledger       domain, URL and title cleared where they named forgotten content
//   procedures        those citing a moment are deleted
//
// Both entry points run as one write transaction under the write lease, from the first read
// to the last write: the moments read first are exactly those deleted, and any failure rolls
// the whole deletion and cleanup back; nothing is half-forgotten. The steps below them take
// the connection of a write already in progress and never open a transaction of their own.
//
// Forgotten means gone from the disk: each entry point deletes with the full-text indexes'
// secure delete on and ends with a truncating checkpoint after the commit, so that no byte of
// the forgotten text is left in the database file, its "-wal" or its "-shm"; a reader that
// keeps the checkpoint from finishing is reported in the result (store/secure_forgetting.h).
//
// Lists of ids are bound as IN lists of one "?" per id, in chunks of 400 (100 for the page
// citation search), and what one step finds is made distinct and ascending before it feeds
// the next.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "store/secure_forgetting.h"
#include "store/snapshots/deleted_moments.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The lowest `mentions_since_build` an affected entity is left with.
inline constexpr int64_t wikiRebuildMentionFloor = 3;
// The confidence an identity fact drops to when its evidence is gone.
inline constexpr double unevidencedFactConfidence = 0.2;
// Pages citing forgotten moments are searched for this many ids per statement.
inline constexpr size_t kWikiCitationChunkSize = 100;
// How far around an edited or deleted moment the ledger is scrubbed, each side.
inline constexpr int64_t kLedgerScrubMarginMs = 3'600'000;

// ---- Entry points

// What a forgetting of moments did: how many moments it deleted, and whether the compaction
// after it finished.
struct ForgottenMoments : CompactionOutcome {
  int64_t deleted = 0;
};

// Deletes the moments that match every given filter (`captured_at` within [from, to],
// `app_bundle_id`, `domain`; an empty text is a filter too) and cleans up after them.
// With `flagPersonsText`, what the person confirmed is touched as well: confirmed chronicle
// rows are marked stale and confirmed entity pages flagged. Ledger runs inside the filter
// lose their domain, URL and title even when no moment matched. Queues the cleanup jobs when
// at least one moment went. Returns the number of moments deleted (rows removed by cascades
// and triggers not counted).
ForgottenMoments deleteSnapshots(TavrelStore& store, std::optional<int64_t> from,
                                 std::optional<int64_t> to,
                                 const std::optional<std::string>& appBundleID,
                                 const std::optional<std::string>& domain, bool flagPersonsText);

// Cleans up after moments deleted elsewhere, as `deleteSnapshots` does with
// `flagPersonsText`, without scrubbing the ledger or queueing jobs. Only moments whose rows
// still exist contribute sessions and capture times. An empty list returns at once without
// touching the database (and with nothing to compact).
CompactionOutcome markDependentsStale(TavrelStore& store,
                                      const std::vector<int64_t>& forDeletedSnapshotIDs);

// ---- Cleanup steps (inside a write in progress)

// The chronicle's staleness walk, markChronicleStale, is store/memory/chronicle.h's; the
// statements over lists of ids are store/snapshots/deleted_moments.h's.

// Ids of the entities mentioned in the moments, distinct and ascending. Must run before the
// moments' rows are deleted: the mentions go with them.
std::vector<int64_t> entitiesMentioned(platform::Database& db,
                                       const std::vector<int64_t>& inSnapshots);

// Strips citations of the deleted moments from the pages of the mentioned entities and of
// every entity whose page cites one, raises unconfirmed pages' `mentions_since_build` to the
// floor, and, with `flagPersonsText`, stamps `page_sources_deleted_at` (now) on a confirmed
// page built at or after the earliest forgotten capture it rests on.
void markWikiStale(platform::Database& db, const std::vector<int64_t>& deletedSnapshotIDs,
                   const std::vector<int64_t>& mentionedEntityIDs, const DeletedMoments& moments,
                   bool flagPersonsText);

// `text` without the citations of the given moments; a blank just before a dropped citation
// goes with it. Citations of other moments, citations that hold no id and a "[snap:" with no
// closing bracket stay. Pure.
std::string stripCitations(std::string_view text, const std::set<int64_t>& removing);

// For the sessions that have no moment left, drops unlocked identity facts whose JSON
// evidence lists them to `unevidencedFactConfidence` (facts already at or below it stay).
void weakenUnevidencedFacts(platform::Database& db, const std::vector<int64_t>& sessionIDs);

// Facts with no evidence row left become 'stale' with an empty text key, whatever moment their
// evidence came from.
void staleFactsWithoutEvidence(platform::Database& db);

// Deletes the sensor runs' evidence copies of the moments, then marks stale every flow
// review, tip, sensor pack, decision label and decision batch whose source list names one of
// them. Each row is addressed by its own id.
void markFlowStale(platform::Database& db, const std::vector<int64_t>& deletedSnapshotIDs);

// Deletes the evidence moments ("hook", "background_read") that flow sensor runs copied from
// the given moments; a copy of any other source stays. The runs go with their copies.
void deleteFlowEvidenceCopies(platform::Database& db,
                              const std::vector<int64_t>& deletedSnapshotIDs);

// Clears domain, URL and title of the ledger runs that touch the filter of `deleteSnapshots`.
void scrubLedger(platform::Database& db, std::optional<int64_t> from, std::optional<int64_t> to,
                 const std::optional<std::string>& appBundleID,
                 const std::optional<std::string>& domain);

// One deleted or edited moment, for `scrubLedgerForDeleted`.
struct DeletedLedgerTrace {
  std::optional<std::string> title;
  std::optional<std::string> url;
  int64_t from = 0;
  int64_t to = 0;
};

// For each entry with a title or a URL, in order: clears domain, URL and title of the ledger
// runs that touch [from - 1 h, to + 1 h] and carry that title or that URL.
void scrubLedgerForDeleted(platform::Database& db,
                           const std::vector<DeletedLedgerTrace>& forDeleted);

// Queues a "rebuild_stale" job and then a "vacuum" job, due now, as `enqueueJob` would.
void enqueueCleanupJobs(platform::Database& db);

}  // namespace tavrel::store
