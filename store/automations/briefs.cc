#include "store/automations/briefs.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/automations/integration_tables.h"
#include "store/automations/tasks.h"
#include "store/records/task_records.h"

namespace tavrel::store {

using platform::Database;

std::optional<BriefRecord> briefFromRow(const platform::Row& row) {
  std::optional<ScheduleKind> kind = enumFromText<ScheduleKind>(row.getString("kind"));
  if (!kind) return std::nullopt;
  BriefRecord b;
  b.id = row.getInt64("id");
  b.scheduleID = row.getOptionalInt64("schedule_id");
  b.kind = *kind;
  b.generatedAt = row.getInt64("generated_at");
  b.title = row.getString("title");
  b.bodyMD = row.getString("body_md");
  b.citations = decodeIDs(row.getOptionalString("citations_json"));
  b.readAt = row.getOptionalInt64("read_at");
  return b;
}

void ensureSchedulerTables(TavrelStore& store) { ensureTables(store, {"briefs", "nudge_state"}); }

int64_t insertBrief(TavrelStore& store, const BriefRecord& b) {
  ensureSchedulerTables(store);
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO briefs\n"
        "(schedule_id, kind, generated_at, title, body_md, citations_json, read_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {platform::dbValue(b.scheduleID), std::string(enumText(b.kind)), b.generatedAt, b.title,
         b.bodyMD, encodeIDs(b.citations), platform::dbValue(b.readAt)});
    return db.lastInsertedRowID();
  });
}

std::vector<BriefRecord> briefs(TavrelStore& store, int64_t limit) {
  checkLimit(limit, "briefs");
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) {
    std::vector<BriefRecord> out;
    for (const platform::Row& row : db.fetchAll("SELECT * FROM briefs\n"
                                                "ORDER BY generated_at DESC, id DESC\n"
                                                "LIMIT ?",
                                                {limit})) {
      if (std::optional<BriefRecord> b = briefFromRow(row)) out.push_back(std::move(*b));
    }
    return out;
  });
}

std::optional<BriefRecord> brief(TavrelStore& store, int64_t id) {
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) -> std::optional<BriefRecord> {
    std::optional<platform::Row> row = db.fetchOne("SELECT * FROM briefs WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return briefFromRow(*row);
  });
}

void markBriefRead(TavrelStore& store, int64_t id, int64_t at) {
  ensureSchedulerTables(store);
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE briefs SET read_at = ? WHERE id = ?", {at, id});
  });
}

int64_t unreadBriefCount(TavrelStore& store) {
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM briefs WHERE read_at IS NULL").value_or(0);
  });
}

std::optional<NudgeStateRecord> nudgeState(TavrelStore& store, int64_t followupID) {
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<NudgeStateRecord>(db, "SELECT * FROM nudge_state WHERE followup_id = ?",
                                         {followupID});
  });
}

std::vector<NudgeStateRecord> snoozedNudges(TavrelStore& store, int64_t at) {
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<NudgeStateRecord>(db,
                                          "SELECT * FROM nudge_state\n"
                                          "WHERE snoozed_until IS NOT NULL AND snoozed_until > ?\n"
                                          "ORDER BY followup_id",
                                          {at});
  });
}

void upsertNudgeState(TavrelStore& store, const NudgeStateRecord& s) {
  ensureSchedulerTables(store);
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO nudge_state (followup_id, snoozed_until, last_nudged_at, times)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(followup_id) DO UPDATE SET\n"
        "  snoozed_until = excluded.snoozed_until,\n"
        "  last_nudged_at = excluded.last_nudged_at,\n"
        "  times = excluded.times",
        {s.followupID, platform::dbValue(s.snoozedUntil), platform::dbValue(s.lastNudgedAt),
         s.times});
  });
}

int64_t nudgeCount(TavrelStore& store, int64_t since) {
  ensureSchedulerTables(store);
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM nudge_state WHERE last_nudged_at >= ?", {since})
        .value_or(0);
  });
}

TAVREL_DEFINE_RECORD(BriefRecord)
TAVREL_DEFINE_STORED_RECORD(NudgeStateRecord)

}  // namespace tavrel::store
