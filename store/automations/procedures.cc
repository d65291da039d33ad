#include "store/automations/procedures.h"

#include <algorithm>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/automations/tasks.h"
#include "store/records/task_records.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr size_t kProcedureChunk = 400;
constexpr const char* kProcedures = "procedures";

std::vector<int64_t> distinctAscending(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The record's sources, distinct and ascending, after checking inside the caller's write
// that each names an existing moment.
std::vector<int64_t> validatedSources(Database& db, const std::vector<int64_t>& given) {
  std::vector<int64_t> ids = distinctAscending(given);
  if (ids.empty()) {
    throw StoreError::invalidArgument("a procedure needs at least one source snapshot");
  }
  int64_t found = 0;
  for (const auto& chunk : chunks(ids, kProcedureChunk)) {
    StatementArguments args;
    for (int64_t id : chunk) args.append(id);
    found += db.fetchInt64("SELECT COUNT(*) FROM snapshots WHERE id IN (" +
                               placeholders(chunk.size()) + ")",
                           args)
                 .value_or(0);
  }
  if (found != static_cast<int64_t>(ids.size())) {
    throw StoreError::invalidArgument("a procedure cited a snapshot that does not exist");
  }
  return ids;
}

// The sources are checked before any statement, so an empty list is refused without
// touching the database.
void checkHasSources(const ProcedureRecord& p) {
  if (p.sourceSnapshotIDs.empty()) {
    throw StoreError::invalidArgument("a procedure needs at least one source snapshot");
  }
}

platform::DatabaseValue sourcesColumn(const std::vector<int64_t>& ids) {
  return coding::memberColumnValue(&ProcedureRecord::sourceSnapshotIDs, ids);
}

void requireOneRow(Database& db, int64_t id) {
  if (db.changesCount() != 1) throw StoreError::notFound(kProcedures, id);
}

}  // namespace

void removeProcedures(platform::Database& db, const std::vector<int64_t>& referencing) {
  for (const auto& chunk : chunks(referencing, kProcedureChunk)) {
    platform::StatementArguments args;
    for (int64_t id : chunk) args.append(id);
    db.execute(
        "DELETE FROM procedures\n"
        "WHERE EXISTS (\n"
        "  SELECT 1 FROM json_each(procedures.source_snapshot_ids)\n"
        "  WHERE value IN (" +
            placeholders(chunk.size()) +
            ")\n"
            ")",
        args);
  }
}

int64_t insertProcedure(TavrelStore& store, const ProcedureRecord& p) {
  checkHasSources(p);
  return store.dbQueue().write([&](Database& db) {
    std::vector<int64_t> sources = validatedSources(db, p.sourceSnapshotIDs);
    db.execute(
        "INSERT INTO procedures\n"
        "  (surface, goal_shape, steps_json, attempts, successes,\n"
        "   source_snapshot_ids, learned_at, last_used_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {p.surface, p.goalShape, p.stepsJSON, p.attempts, p.successes, sourcesColumn(sources),
         p.learnedAt, platform::dbValue(p.lastUsedAt)});
    return db.lastInsertedRowID();
  });
}

int64_t promoteProcedure(TavrelStore& store, const ProcedureRecord& p,
                         const std::set<int64_t>& offeredProcedureIDs) {
  checkHasSources(p);
  return store.dbQueue().write([&](Database& db) {
    std::vector<int64_t> sources = validatedSources(db, p.sourceSnapshotIDs);
    std::optional<platform::Row> same = db.fetchOne(
        "SELECT id, source_snapshot_ids FROM procedures\n"
        "WHERE surface = ? AND goal_shape = ? AND steps_json = ? ORDER BY id ASC LIMIT 1",
        {p.surface, p.goalShape, p.stepsJSON});
    if (same && offeredProcedureIDs.contains(same->getInt64(0))) {
      const int64_t id = same->getInt64(0);
      std::vector<int64_t> joined =
          coding::readMemberColumn(&ProcedureRecord::sourceSnapshotIDs, *same);
      joined.insert(joined.end(), sources.begin(), sources.end());
      db.execute("UPDATE procedures SET source_snapshot_ids = ?, last_used_at = ? WHERE id = ?",
                 {sourcesColumn(distinctAscending(std::move(joined))), p.learnedAt, id});
      return id;
    }
    db.execute(
        "INSERT INTO procedures\n"
        "  (surface, goal_shape, steps_json, attempts, successes,\n"
        "   source_snapshot_ids, learned_at, last_used_at)\n"
        "VALUES (?, ?, ?, 1, 1, ?, ?, ?)",
        {p.surface, p.goalShape, p.stepsJSON, sourcesColumn(sources), p.learnedAt, p.learnedAt});
    return db.lastInsertedRowID();
  });
}

std::vector<ProcedureRecord> procedures(TavrelStore& store, int64_t limit) {
  checkLimit(limit, "procedures");
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ProcedureRecord>(
        db, "SELECT * FROM procedures ORDER BY learned_at DESC, id DESC LIMIT ?", {limit});
  });
}

std::optional<ProcedureRecord> procedure(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<ProcedureRecord>(db, "SELECT * FROM procedures WHERE id = ?", {id});
  });
}

std::vector<ProcedureRecord> matchingProcedures(TavrelStore& store, const std::string& goalShape,
                                                const std::optional<std::string>& surface,
                                                int64_t limit) {
  if (goalShape.empty() || limit <= 0) return {};
  std::string sql =
      "SELECT * FROM procedures\n"
      "WHERE goal_shape = ?\n"
      "  AND (attempts = 0 OR successes * 3 >= attempts)";
  StatementArguments args;
  args.append(goalShape);
  if (surface) {
    sql += " AND surface = ?";
    args.append(*surface);
  }
  sql += " ORDER BY successes DESC, attempts DESC, learned_at DESC, id DESC LIMIT ?";
  args.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<ProcedureRecord>(db, sql, args); });
}

void recordProcedureAttempt(TavrelStore& store, int64_t id, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE procedures SET attempts = attempts + 1, last_used_at = ? WHERE id = ?",
               {at, id});
    requireOneRow(db, id);
  });
}

void recordProcedureResult(TavrelStore& store, int64_t id, bool succeeded, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE procedures\n"
        "SET successes = successes + ?, last_used_at = ?\n"
        "WHERE id = ?",
        {int64_t{succeeded ? 1 : 0}, at, id});
    requireOneRow(db, id);
  });
}

void deleteProcedure(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM procedures WHERE id = ?", {id});
    requireOneRow(db, id);
  });
}

std::vector<ProcedureRecord> exportProcedures(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ProcedureRecord>(db, "SELECT * FROM procedures ORDER BY id ASC");
  });
}

std::vector<ControlCapabilityRecord> controlCapabilities(
    TavrelStore& store, const std::optional<std::string>& bundleID) {
  return store.dbQueue().read([&](Database& db) {
    std::string sql = "SELECT * FROM control_capability ";
    StatementArguments args;
    if (bundleID) {
      sql += "WHERE bundle_id = ?";
      args.append(*bundleID);
    }
    sql += " ORDER BY bundle_id, role, action";
    return fetchRecords<ControlCapabilityRecord>(db, sql, args);
  });
}

void recordControlCapability(TavrelStore& store, const std::string& bundleID,
                             const std::string& role, const std::string& action, bool succeeded,
                             int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO control_capability\n"
        "  (bundle_id, role, action, attempts, successes, updated_at)\n"
        "VALUES (?, ?, ?, 1, ?, ?)\n"
        "ON CONFLICT(bundle_id, role, action) DO UPDATE SET\n"
        "  attempts   = attempts + 1,\n"
        "  successes  = successes + excluded.successes,\n"
        "  updated_at = excluded.updated_at",
        {bundleID, role, action, int64_t{succeeded ? 1 : 0}, at});
  });
}

TAVREL_DEFINE_STORED_RECORD(ProcedureRecord)
TAVREL_DEFINE_STORED_RECORD(ControlCapabilityRecord)

}  // namespace tavrel::store
