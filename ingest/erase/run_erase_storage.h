// The durable file layer of one engine folder under both erase journals.
//
// A storage holds open descriptors of the engine folder (the root) and of its journal
// folder ".erase-journal", and an exclusive, non-blocking flock on ".erase-journal/lock" for
// its whole life: one storage per engine folder, across processes and within one. It
// publishes the journal document "pending.json" atomically and durably (staging file
// "pending.tmp" created exclusively, written, synced, renamed over the document, then the
// journal folder and the root synced), binds the engine databases ("memory.db", "raw/raw-
// YYYY-MM.db") to their file identities and schema stamps, and opens, verifies and blanks
// capture run files ("runs/<run id>/<file>").
//
// Before anything that publishes, syncs or blanks, `currentRoot()` walks the root's path
// again from "/" and requires the same root, journal folder and lock file as the held ones,
// so a folder moved or replaced underneath is detected instead of written into.
//
// Layout of the journal folder, and what a stop leaves: nothing; only "pending.tmp" (a
// publication stopped before its rename: removed by the next construction or publication);
// "pending.json"; both (a later publication stopped before its rename: the staging file is
// removed by the next publication).
//
// Not thread-safe: its owner (one journal) uses it from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-store/erase_plan.h"
#include "engine-store/erase_schema.h"
#include "ingest/erase/run_erase_io.h"
#include "ingest/erase/run_erase_plan.h"

namespace tavrel::ingest {

class RunEraseStorage {
 public:
  using Database = engine::MemoryEraseSQLSelection::Database;

  // The journal document's size limit.
  static constexpr int64_t documentLimit = 16777216;

  // `account`: exactly 16 of "0123456789abcdef" (else invalidInput, before any file is
  // touched). Opens and verifies the root, creates ".erase-journal" (0700) when missing and
  // syncs the root, opens or creates "lock" (0600), takes the lock (`locked` when held
  // elsewhere) and removes a "pending.tmp" that has no "pending.json" beside it. A failure
  // leaves nothing open and nothing locked.
  RunEraseStorage(std::string root, std::string account, RunEraseObserver checkpoint = {});

  const std::string& rootPath() const { return rootPath_; }
  const std::string& account() const { return account_; }
  // The held root's identity (as it is now).
  RunErasePlan::Identity rootIdentity() const;

  // The held root, journal folder and lock file are still what the path names.
  void currentRoot() const;
  // `fd` must be the published "pending.json" (same identity and size as a fresh open);
  // syncs it, then the journal folder, then the root.
  void durable(const RunEraseFD& fd) const;
  // Publishes `data` as the journal document, replacing the current one only when
  // `replacing` is its SHA-256 (no document: `replacing` must be absent); anything else is
  // pendingOperation with nothing written.
  void publishCompound(const std::vector<uint8_t>& data,
                       const std::optional<std::vector<uint8_t>>& replacing);
  // The primary database, then every "raw/raw-YYYY-MM.db" ascending (at most 1,023).
  std::vector<Database> databaseInventory() const;
  RunEraseFD databaseFile(const Database& database, bool write) const;
  static std::string databaseName(const Database& database);
  // Binds every database present, observed in inventory order, to its file identity and
  // observed schema (which must still be the file's).
  std::vector<engine::MemoryEraseDatabaseBinding> bind(
      const std::vector<engine::MemoryEraseDatabaseObservation>& observations) const;
  // The database still has the bound identity and schema; with `synchronize` the file, its
  // folder and the root are synced.
  void checkDatabase(const engine::MemoryEraseDatabaseBinding& binding, bool synchronize) const;
  // A run file, never created.
  RunEraseFD openRun(const std::string& runID, RunErasePlan::Kind kind, bool write) const;

  // Run files: the chosen ranges of every input, ordered by run identifier then kind.
  std::vector<RunErasePlan::File> prepareFiles(std::vector<RunEraseInput> inputs) const;
  // The file is the one the plan names (identity, length, line bounds); its bytes.
  std::vector<uint8_t> checkedBytes(const RunEraseFD& fd, const RunErasePlan::File& file) const;
  // Blanks every range in writes of at most `chunkSize` (1 to 65,536) bytes, syncing each
  // file once; every file is verified before any is written. The number of ranges.
  int64_t replayFiles(const std::vector<RunErasePlan::File>& files, int64_t chunkSize);

  // The run erase journal's plan: none when nothing is to be blanked; pendingOperation
  // while a plan is published.
  std::optional<RunErasePlan> prepare(std::vector<RunEraseInput> inputs);
  // Publishes the plan, or completes the publication of an equal published one.
  void persist(const RunErasePlan& plan);
  // Replays the published plan (invalidPlan when none); the plan is durable before the
  // first run file changes.
  int64_t replay(int64_t chunkSize);
  // Retires the published plan `operationID` once every range is blank: removes
  // "pending.json" and syncs the journal folder and the root. No plan published: the
  // folders are synced again (a repeated call after a stop).
  void finish(const std::string& operationID);
  // The open "pending.json" and its plan; none without a plan, and none when the document
  // is the receipt of a completed memory erase of this account and root.
  std::optional<std::pair<RunEraseFD, RunErasePlan>> loadPending() const;
  // "pending.json" of the held journal folder, open for reading and writing and checked
  // with `regular`, with its size; none when there is no document.
  std::optional<std::pair<RunEraseFD, int64_t>> openDocument() const;

 private:
  void checkpoint(RunEraseCheckpoint point) const;
  void discardOrphanTemp() const;
  // Removes a staging file left beside a document (syncing the journal folder).
  void removeLeftoverTemp() const;
  // Staging file, write, sync, rename over "pending.json", folder syncs.
  void publish(const std::vector<uint8_t>& bytes);
  void validate(const RunErasePlan& plan) const;
  // checkedBytes into a buffer reused across files and checks.
  void checkInto(const RunEraseFD& fd, const RunErasePlan::File& file,
                 std::vector<uint8_t>& bytes) const;

  std::string rootPath_;
  std::string account_;
  RunEraseFD root_;
  RunEraseFD journal_;
  RunEraseFD lock_;
  RunEraseObserver checkpoint_;
};

}  // namespace tavrel::ingest
