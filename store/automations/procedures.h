// Saved procedures: ways of reaching a kind of goal on a surface, learned from captured
// moments. Each row of "procedures" cites the moments it rests on in `source_snapshot_ids`
// (a compact JSON array of moment ids, distinct and ascending; unreadable text reads as none);
// a procedure that cites a forgotten moment goes with it.
//
// Also here: control capabilities, a tally per app, control role and action of how often an
// action was tried and worked.
//
// A procedure must cite at least one moment, and every cited moment must exist when the
// procedure is written: the check and the write are one transaction, so a moment forgotten
// meanwhile is never cited by a new procedure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inside the caller's write: deletes every procedure whose source list names one of the
// moment ids. Does nothing for an empty list. The ids are bound in chunks of 400, one
// statement per chunk, so that a large forgetting never binds more parameters than SQLite
// accepts. Throws the database error of a failing statement (a source list that is not
// JSON among them); the caller's transaction then rolls back.
void removeProcedures(platform::Database& db, const std::vector<int64_t>& referencing);

struct ProcedureRecord {
  int64_t id = 0;
  std::string surface{};
  std::string goalShape{};
  // Opaque JSON text.
  std::string stepsJSON{};
  int64_t attempts = 0;
  int64_t successes = 0;
  std::vector<int64_t> sourceSnapshotIDs{};
  int64_t learnedAt = 0;
  std::optional<int64_t> lastUsedAt{};

  // successes / attempts; 1.0 for a procedure never tried.
  double successRate() const {
    return attempts <= 0 ? 1.0 : static_cast<double>(successes) / static_cast<double>(attempts);
  }

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ProcedureRecord;
    return std::tuple{
        member("id", &R::id),
        member("surface", &R::surface),
        member("goal_shape", &R::goalShape),
        member("steps_json", &R::stepsJSON),
        member("attempts", &R::attempts),
        member("successes", &R::successes),
        member("source_snapshot_ids", &R::sourceSnapshotIDs).jsonText().columnOrDefault(),
        member("learned_at", &R::learnedAt),
        member("last_used_at", &R::lastUsedAt)};
  }
  TAVREL_STORED_RECORD(ProcedureRecord)
};

struct ControlCapabilityRecord {
  std::string bundleID{};
  std::string role{};
  std::string action{};
  int64_t attempts = 0;
  int64_t successes = 0;
  int64_t updatedAt = 0;

  static constexpr std::string_view databaseTableName = "control_capability";
  static constexpr std::array<std::string_view, 3> primaryKey = {"bundle_id", "role", "action"};
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ControlCapabilityRecord;
    return std::tuple{member("bundle_id", &R::bundleID),  member("role", &R::role),
                      member("action", &R::action),       member("attempts", &R::attempts),
                      member("successes", &R::successes), member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(ControlCapabilityRecord)
};

// Inserts the procedure with its sources made distinct and ascending. Refuses, writing
// nothing, a procedure without sources (StoreError::invalidArgument("a procedure needs at
// least one source snapshot")) or citing a moment that does not exist ("a procedure cited a
// snapshot that does not exist").
int64_t insertProcedure(TavrelStore& store, const ProcedureRecord& procedure);
// Learns the procedure again: when the oldest procedure with the same surface, goal shape
// and steps is among `offeredProcedureIDs`, adds the sources to it and stamps its last use
// with `learnedAt` (its counts unchanged) and returns its id; otherwise inserts a new one
// with one attempt and one success. Sources are checked as by `insertProcedure`.
int64_t promoteProcedure(TavrelStore& store, const ProcedureRecord& procedure,
                         const std::set<int64_t>& offeredProcedureIDs);
// Newest learned first. A negative limit is refused (StoreError::invalidArgument).
std::vector<ProcedureRecord> procedures(TavrelStore& store, int64_t limit);
std::optional<ProcedureRecord> procedure(TavrelStore& store, int64_t id);
// Procedures for the goal shape (and surface, when given) never tried or successful at least
// one time in three; most successes, then attempts, then newest. Empty for an empty goal
// shape or a limit of 0 or less.
std::vector<ProcedureRecord> matchingProcedures(TavrelStore& store, const std::string& goalShape,
                                                const std::optional<std::string>& surface,
                                                int64_t limit);
// Counts an attempt. A missing procedure: StoreError::notFound("procedures", id).
void recordProcedureAttempt(TavrelStore& store, int64_t id, int64_t at);
// Counts a success when `succeeded` (attempts are counted by recordProcedureAttempt).
void recordProcedureResult(TavrelStore& store, int64_t id, bool succeeded, int64_t at);
void deleteProcedure(TavrelStore& store, int64_t id);
std::vector<ProcedureRecord> exportProcedures(TavrelStore& store);

// By bundle, role and action; only one app's when `bundleID` is given.
std::vector<ControlCapabilityRecord> controlCapabilities(
    TavrelStore& store, const std::optional<std::string>& bundleID);
// One more attempt (and success) for the triple, created on its first report, in one
// statement so that concurrent reports lose nothing.
void recordControlCapability(TavrelStore& store, const std::string& bundleID,
                             const std::string& role, const std::string& action, bool succeeded,
                             int64_t at);

}  // namespace tavrel::store
