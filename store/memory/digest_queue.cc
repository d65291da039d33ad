#include "store/memory/digest_queue.h"

#include <algorithm>

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

std::optional<int64_t> SessionStart::lastActivityAt() const {
  if (endedAt && digestedAt) return std::max(*endedAt, *digestedAt);
  return endedAt ? endedAt : digestedAt;
}

namespace {

std::optional<int64_t> optionalColumn(const Row& row, std::string_view name) {
  return row.hasColumn(name) ? row.getOptionalInt64(name) : std::nullopt;
}

std::vector<SessionRecord> readSessions(TavrelStore& store, std::string_view sql,
                                        const platform::StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<SessionRecord>(db, sql, arguments); });
}

}  // namespace

std::vector<SessionRecord> sessionsAwaitingDigest(TavrelStore& store, DigestState state,
                                                  int64_t limit) {
  return readSessions(store,
                      "SELECT * FROM sessions\n"
                      "WHERE ended_at IS NOT NULL AND digest_state = ?\n"
                      "ORDER BY ended_at ASC, id ASC\n"
                      "LIMIT ?",
                      {std::string(enumText(state)), limit});
}

int64_t sessionTextChars(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COALESCE(SUM(len), 0) FROM (\n"
            "  SELECT MAX(length(text)) AS len FROM snapshots\n"
            "  WHERE session_id = ? GROUP BY text_hash\n"
            ")",
            {sessionID})
        .value_or(0);
  });
}

std::vector<SessionRecord> digestedSessions(TavrelStore& store, int64_t from, int64_t to) {
  return readSessions(store,
                      "SELECT * FROM sessions\n"
                      "WHERE digest_state = 'done' AND started_at >= ? AND started_at <= ?\n"
                      "ORDER BY started_at ASC, id ASC",
                      {from, to});
}

std::vector<SessionRecord> digestedSessionsAfter(TavrelStore& store, int64_t after,
                                                 int64_t limit) {
  if (limit < 1) return {};
  return readSessions(store,
                      "SELECT * FROM sessions\n"
                      "WHERE digest_state = 'done' AND started_at >= ?\n"
                      "ORDER BY started_at DESC, id DESC\n"
                      "LIMIT ?",
                      {after, limit});
}

std::vector<SessionRecord> digestedSessions(TavrelStore& store, int64_t limit) {
  return readSessions(store,
                      "SELECT * FROM sessions\n"
                      "WHERE digest_state = 'done' AND digest_json IS NOT NULL\n"
                      "ORDER BY started_at ASC, id ASC\n"
                      "LIMIT ?",
                      {limit});
}

std::vector<SessionStart> digestedSessionStarts(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<SessionStart> out;
    for (const Row& row : db.fetchAll(
             "SELECT s.id, s.started_at, s.ended_at,\n"
             "  (SELECT MAX(j.claimed_at) FROM jobs j\n"
             "   WHERE j.kind = 'session_digest' AND j.target_id = s.id AND j.state = 'done')\n"
             "  AS digested_at\n"
             "FROM sessions s\n"
             "WHERE s.digest_state = 'done' AND s.started_at >= ? AND s.started_at <= ?\n"
             "ORDER BY s.started_at ASC, s.id ASC",
             {from, to})) {
      out.push_back(SessionStart{row.getInt64("id"), row.getInt64("started_at"),
                                 optionalColumn(row, "ended_at"),
                                 optionalColumn(row, "digested_at")});
    }
    return out;
  });
}

std::vector<ParkedDigest> parkedDigests(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<ParkedDigest> out;
    for (const Row& row : db.fetchAll(
             "SELECT s.id AS session_id,\n"
             "  (SELECT COUNT(*) FROM jobs j WHERE j.kind = 'session_digest'\n"
             "   AND j.target_id = s.id AND j.state = 'failed') AS failed_jobs,\n"
             "  (SELECT j.last_error FROM jobs j WHERE j.kind = 'session_digest'\n"
             "   AND j.target_id = s.id AND j.state = 'failed'\n"
             "   ORDER BY j.id DESC LIMIT 1) AS last_error,\n"
             "  (SELECT COALESCE(j.claimed_at, j.run_after) FROM jobs j\n"
             "   WHERE j.kind = 'session_digest' AND j.target_id = s.id AND j.state = 'failed'\n"
             "   ORDER BY j.id DESC LIMIT 1) AS failed_at\n"
             "FROM sessions s\n"
             "WHERE s.digest_state = 'failed' AND s.ended_at IS NOT NULL\n"
             "ORDER BY s.ended_at ASC, s.id ASC\n"
             "LIMIT ?",
             {limit})) {
      out.push_back(ParkedDigest{row.getInt64("session_id"), row.getInt64("failed_jobs"),
                                 row.getOptionalString("last_error"),
                                 optionalColumn(row, "failed_at")});
    }
    return out;
  });
}

bool unparkDigest(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE sessions SET digest_state = 'pending' WHERE id = ? AND digest_state = 'failed'",
        {id});
    return db.changesCount() > 0;
  });
}

std::optional<SessionRecord> resumeSession(Database& db, int64_t id) {
  std::optional<SessionRecord> s =
      fetchRecord<SessionRecord>(db, "SELECT * FROM sessions WHERE id = ?", {id});
  if (!s) return std::nullopt;
  switch (s->digestState) {
    case DigestState::pending:
      db.execute("UPDATE sessions SET ended_at = NULL WHERE id = ?", {id});
      s->endedAt.reset();
      return s;
    case DigestState::skipped:
      db.execute(
          "UPDATE sessions SET ended_at = NULL, digest_state = 'pending', digest_json = NULL\n"
          "WHERE id = ?",
          {id});
      s->endedAt.reset();
      s->digestJSON.reset();
      s->digestState = DigestState::pending;
      return s;
    case DigestState::done:
    case DigestState::stale:
    case DigestState::failed:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SessionRecord> resumeSession(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) { return resumeSession(db, id); });
}

std::optional<SessionRecord> latestDigestedSessionOfKey(TavrelStore& store,
                                                        const std::string& key,
                                                        int64_t startedBefore, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<SessionRecord>(
        db,
        "SELECT * FROM sessions\n"
        "WHERE key = ? AND digest_state = 'done'\n"
        "AND (started_at < ? OR (started_at = ? AND id < ?))\n"
        "ORDER BY started_at DESC, id DESC\n"
        "LIMIT 1",
        {key, startedBefore, startedBefore, id});
  });
}

std::vector<SessionRecord> sessionsAwaitingDigestOfKey(TavrelStore& store,
                                                       const std::string& key,
                                                       int64_t startedBefore, int64_t id) {
  return readSessions(store,
                      "SELECT * FROM sessions\n"
                      "WHERE key = ? AND digest_state IN ('pending', 'stale')\n"
                      "AND (started_at < ? OR (started_at = ? AND id < ?))\n"
                      "ORDER BY started_at DESC, id DESC",
                      {key, startedBefore, startedBefore, id});
}

}  // namespace tavrel::store
