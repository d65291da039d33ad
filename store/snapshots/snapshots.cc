#include "store/snapshots/snapshots.h"

#include <unordered_map>

#include "platform/record_statements.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::StatementArguments;

std::pair<std::string, std::vector<DatabaseValue>> excludingEvidence(const std::string& column) {
  std::vector<DatabaseValue> args;
  for (SnapshotSource s : evidenceOnlySources) args.emplace_back(std::string(enumText(s)));
  return {column + " NOT IN (" + placeholders(args.size()) + ")", std::move(args)};
}

std::string placeholders(size_t count, const std::string& separator) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) s += separator;
    s += "?";
  }
  return s;
}

int64_t insertSnapshot(Database& db, const SnapshotRecord& record) {
  SnapshotRecord copy = record;
  insertRecord(db, copy);
  return *copy.id;
}

int64_t insertSnapshot(TavrelStore& store, const SnapshotRecord& record) {
  return store.dbQueue().write([&](Database& db) { return insertSnapshot(db, record); });
}

int64_t insertEvidenceSnapshot(TavrelStore& store, const EvidenceSnapshot& e) {
  if (!isEvidenceOnly(e.source)) {
    throw StoreError::invalidArgument("insertEvidenceSnapshot: " + std::string(enumText(e.source)) +
                                      " is not evidence; use insertSnapshot");
  }
  SnapshotRecord::Init init;
  init.capturedAt = e.capturedAt;
  init.lastSeenAt = e.capturedAt;
  init.durationMs = 0;
  init.appBundleID = e.appBundleID;
  init.appName = e.appName;
  init.windowTitle = e.windowTitle;
  init.url = e.url;
  init.domain = e.domain;
  init.text = e.text;
  init.maskedKinds = e.maskedKinds;
  init.source = e.source;
  init.truncated = e.truncated;
  init.revision = 1;
  return insertSnapshot(store, SnapshotRecord::make(std::move(init)));
}

void extendSnapshot(Database& db, int64_t id, int64_t lastSeenAt,
                    const std::optional<std::string>& text,
                    const std::optional<std::string>& textHash, std::optional<int64_t> revision,
                    const std::optional<std::string>& maskedKinds) {
  if (!text && textHash) {
    throw StoreError::invalidArgument(
        "extendSnapshot: textHash without text would not match the stored text");
  }
  if (!text && maskedKinds) {
    throw StoreError::invalidArgument(
        "extendSnapshot: maskedKinds without text would not describe the stored text");
  }
  // The common case, a moment still on screen unchanged, has one fixed statement that stays
  // prepared in the connection's cache.
  if (!text && !revision) {
    platform::Statement& update = db.cachedStatement(
        "UPDATE snapshots SET last_seen_at = ?1, duration_ms = ?1 - captured_at\n"
        "WHERE id = ?2 AND edited_at IS NULL");
    update.bind({lastSeenAt, id});
    update.run();
    if (db.changesCount() == 0) throw StoreError::notFound("snapshots", id);
    return;
  }
  std::vector<std::string> sets = {"last_seen_at = ?", "duration_ms = ? - captured_at"};
  StatementArguments args{lastSeenAt, lastSeenAt};
  if (text) {
    sets.push_back("text = ?");
    args.append(*text);
    sets.push_back("text_hash = ?");
    args.append(textHash ? *textHash : TextHash::sha256(*text));
    sets.push_back("masked_kinds = ?");
    args.append(platform::dbValue(maskedKinds));
    if (revision) {
      sets.push_back("revision = ?");
      args.append(*revision);
    } else {
      sets.push_back("revision = revision + 1");
    }
  } else if (revision) {
    sets.push_back("revision = ?");
    args.append(*revision);
  }
  std::string sql = "UPDATE snapshots SET ";
  for (size_t i = 0; i < sets.size(); ++i) sql += (i ? ", " : "") + sets[i];
  sql += " WHERE id = ? AND edited_at IS NULL";
  args.append(id);
  db.execute(sql, args);
  if (db.changesCount() == 0) throw StoreError::notFound("snapshots", id);
}

void extendSnapshot(TavrelStore& store, int64_t id, int64_t lastSeenAt,
                    const std::optional<std::string>& text,
                    const std::optional<std::string>& textHash, std::optional<int64_t> revision,
                    const std::optional<std::string>& maskedKinds) {
  store.dbQueue().write([&](Database& db) {
    extendSnapshot(db, id, lastSeenAt, text, textHash, revision, maskedKinds);
  });
}

std::optional<SnapshotRecord> snapshot(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<SnapshotRecord>(db, "SELECT * FROM snapshots WHERE id = ?", {id});
  });
}

std::vector<SnapshotRecord> snapshots(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  auto rows = store.dbQueue().read([&](Database& db) {
    return fetchRecords<SnapshotRecord>(
        db, "SELECT * FROM snapshots WHERE id IN (" + placeholders(ids.size()) + ")",
        platform::idArguments(ids));
  });
  std::unordered_map<int64_t, size_t> byID;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id) byID.emplace(*rows[i].id, i);
  }
  std::vector<SnapshotRecord> out;
  for (int64_t id : ids) {
    auto it = byID.find(id);
    if (it != byID.end()) out.push_back(rows[it->second]);
  }
  return out;
}

std::optional<SnapshotRecord> latestSnapshot(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<SnapshotRecord>(
        db, "SELECT * FROM snapshots ORDER BY captured_at DESC, id DESC LIMIT 1");
  });
}

std::optional<SnapshotRecord> latestSnapshotInSession(Database& db, int64_t sessionID) {
  return fetchRecord<SnapshotRecord>(
      db, "SELECT * FROM snapshots WHERE session_id = ? ORDER BY captured_at DESC, id DESC LIMIT 1",
      {sessionID});
}

std::optional<SnapshotRecord> latestSnapshotInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) { return latestSnapshotInSession(db, sessionID); });
}

std::vector<SnapshotRecord> recentSnapshots(TavrelStore& store, int64_t since, int64_t until,
                                            int64_t limit, bool includeEvidence) {
  std::vector<std::string> conditions = {"captured_at >= ?", "captured_at <= ?"};
  StatementArguments args{since, until};
  if (!includeEvidence) {
    auto [sql, values] = excludingEvidence("source");
    conditions.push_back(sql);
    for (auto& v : values) args.append(std::move(v));
  }
  std::string sql = "SELECT * FROM snapshots\nWHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : "") + conditions[i];
  sql += "\nORDER BY captured_at DESC, id DESC\nLIMIT ?";
  args.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<SnapshotRecord>(db, sql, args); });
}

std::vector<SnapshotRecord> snapshotsInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<SnapshotRecord>(
        db, "SELECT * FROM snapshots WHERE session_id = ? ORDER BY captured_at ASC, id ASC",
        {sessionID});
  });
}

int64_t snapshotCountInSession(Database& db, int64_t sessionID) {
  return db.fetchInt64("SELECT COUNT(*) FROM snapshots WHERE session_id = ?", {sessionID})
      .value_or(0);
}

int64_t snapshotCountInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) { return snapshotCountInSession(db, sessionID); });
}

int64_t openSession(Database& db, const SessionRecord& record) {
  SessionRecord copy = record;
  insertRecord(db, copy);
  return *copy.id;
}

int64_t openSession(TavrelStore& store, const SessionRecord& record) {
  return store.dbQueue().write([&](Database& db) { return openSession(db, record); });
}

void closeSession(Database& db, int64_t id, int64_t endedAt) {
  db.execute("UPDATE sessions SET ended_at = ? WHERE id = ?", {endedAt, id});
  if (db.changesCount() == 0) throw StoreError::notFound("sessions", id);
}

void closeSession(TavrelStore& store, int64_t id, int64_t endedAt) {
  store.dbQueue().write([&](Database& db) { closeSession(db, id, endedAt); });
}

std::optional<SessionRecord> session(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<SessionRecord>(db, "SELECT * FROM sessions WHERE id = ?", {id});
  });
}

std::vector<SessionRecord> sessions(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  return store.dbQueue().read([&](Database& db) {
    std::vector<SessionRecord> out;
    for (const auto& chunk : chunks(ids, 500)) {
      auto rows = fetchRecords<SessionRecord>(
          db, "SELECT * FROM sessions WHERE id IN (" + placeholders(chunk.size(), ", ") + ")",
          platform::idArguments(chunk));
      for (auto& r : rows) out.push_back(std::move(r));
    }
    return out;
  });
}

std::vector<SessionRecord> openSessions(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<SessionRecord>(
        db, "SELECT * FROM sessions WHERE ended_at IS NULL ORDER BY started_at DESC, id DESC");
  });
}

std::vector<SessionRecord> sessionsStartedBetween(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<SessionRecord>(db,
                                       "SELECT * FROM sessions WHERE started_at >= ? AND "
                                       "started_at <= ? ORDER BY started_at ASC, id ASC",
                                       {from, to});
  });
}

std::vector<SessionRecord> sessionsOverlapping(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<SessionRecord>(
        db,
        "SELECT * FROM sessions\nWHERE (ended_at IS NULL OR ended_at >= ?) AND started_at <= "
        "?\nORDER BY started_at ASC, id ASC",
        {from, to});
  });
}

std::vector<std::pair<SessionRecord, int64_t>> sessionsOverlappingWithCounts(TavrelStore& store,
                                                                             int64_t from,
                                                                             int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    // The count is a correlated subquery over idx_snapshots_session, so the whole answer is
    // one statement however many sessions overlap. No index bounds ended_at, and a window
    // that ends now takes nearly every session by started_at, so the table is read in order
    // (NOT INDEXED) rather than row by row through idx_sessions_started: half the time on a
    // hundred thousand sessions. Only the overlapping rows are sorted.
    auto statement = db.prepare(
        "SELECT sessions.*, (SELECT COUNT(*) FROM snapshots WHERE snapshots.session_id = "
        "sessions.id) AS tavrel_snapshot_count FROM sessions NOT INDEXED\nWHERE (ended_at IS "
        "NULL OR ended_at >= ?) AND started_at <= ?\nORDER BY started_at ASC, id ASC");
    statement->bind({from, to});
    std::vector<std::pair<SessionRecord, int64_t>> out;
    platform::Row row;
    while (statement->step()) {
      statement->readRow(row);
      out.emplace_back(SessionRecord::fromRow(row), row.getInt64("tavrel_snapshot_count"));
    }
    statement->reset();
    return out;
  });
}

void setSessionDigest(TavrelStore& store, int64_t id, const std::optional<std::string>& json,
                      DigestState state) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE sessions SET digest_json = ?, digest_state = ? WHERE id = ?",
               {platform::dbValue(json), std::string(enumText(state)), id});
    if (db.changesCount() == 0) throw StoreError::notFound("sessions", id);
  });
}

}  // namespace tavrel::store
