#include "store/memory/followups.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// Refused keys are bound this many at a time.
constexpr size_t kKeysPerStatement = 400;

// Non-empty keys, each once, in first-seen order.
std::vector<std::string> distinctKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const std::string& k : keys) {
    if (!k.empty() && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

template <class E>
E enumOr(const platform::ColumnCell& cell, std::string_view column, E fallback) {
  std::optional<std::string_view> text = cell.optionalText(column);
  if (!text) return fallback;
  return enumFromText<E>(*text).value_or(fallback);
}

std::optional<std::string> optionalString(const platform::ColumnCell& cell,
                                          std::string_view column) {
  std::optional<std::string_view> text = cell.optionalText(column);
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::in_place, *text);
}

// The columns of the follow-up list, in the order it selects them.
constexpr const char* kListColumns =
    "SELECT f.id, f.kind, f.text, f.owner, f.counterpart_entity_id, f.due_hint, f.status,\n"
    "  f.snapshot_id, f.created_at, f.updated_at, f.text_key, f.seen_count, f.fact_id,\n"
    "  f.due_at, f.due_precision, f.provenance, s.session_id AS session_id\n";

// One row of the list, read in place from the stepping statement by position (the positions
// of kListColumns).
FollowupRow followupRow(const platform::Statement& st) {
  FollowupRow f;
  f.id = st.cell(0).int64("id");
  f.kind = enumOr(st.cell(1), "kind", FollowupKind::todo);
  if (auto text = st.cell(2).optionalText("text")) f.text.assign(*text);
  f.owner = optionalString(st.cell(3), "owner");
  f.counterpartEntityID = st.cell(4).optionalInt64("counterpart_entity_id");
  f.dueHint = optionalString(st.cell(5), "due_hint");
  f.status = enumOr(st.cell(6), "status", FollowupStatus::open);
  f.snapshotID = st.cell(7).optionalInt64("snapshot_id").value_or(0);
  f.sessionID = st.cell(16).optionalInt64("session_id");
  f.createdAt = st.cell(8).optionalInt64("created_at").value_or(0);
  f.updatedAt = st.cell(9).optionalInt64("updated_at").value_or(0);
  if (auto key = st.cell(10).optionalText("text_key")) f.textKey.assign(*key);
  f.seenCount = st.cell(11).optionalInt64("seen_count").value_or(1);
  f.factID = st.cell(12).optionalInt64("fact_id");
  f.dueAt = st.cell(13).optionalInt64("due_at");
  f.duePrecision = optionalString(st.cell(14), "due_precision");
  f.provenance = enumOr(st.cell(15), "provenance", Provenance::inferred);
  return f;
}

}  // namespace

std::vector<FollowupRow> followups(TavrelStore& store, std::optional<FollowupStatus> status,
                                   int64_t limit, std::optional<FollowupCursor> before) {
  std::string sql =
      std::string(kListColumns) + "FROM followups f LEFT JOIN snapshots s ON s.id = f.snapshot_id";
  std::vector<std::string> conditions;
  StatementArguments arguments;
  if (status) {
    conditions.push_back("f.status = ?");
    arguments.append(std::string(enumText(*status)));
  }
  if (before) {
    conditions.push_back("(f.created_at < ? OR (f.created_at = ? AND f.id < ?))");
    arguments.append(before->createdAt);
    arguments.append(before->createdAt);
    arguments.append(before->id);
  }
  for (size_t i = 0; i < conditions.size(); ++i) {
    sql += (i == 0 ? "\nWHERE " : " AND ") + conditions[i];
  }
  sql += "\nORDER BY f.created_at DESC, f.id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read([&](Database& db) {
    std::vector<FollowupRow> rows;
    db.forEachRow(sql, arguments,
                  [&](const platform::Statement& st) { rows.push_back(followupRow(st)); });
    return rows;
  });
}

int64_t followupCount(TavrelStore& store, FollowupStatus status) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64("SELECT COUNT(*) FROM followups WHERE status = ?",
                    {std::string(enumText(status))})
        .value_or(0);
  });
}

bool isFollowupRefused(Database& db, const std::vector<std::string>& keys) {
  std::vector<std::string> distinct = distinctKeys(keys);
  if (distinct.empty()) return false;
  StatementArguments arguments;
  for (const std::string& k : distinct) arguments.append(k);
  return db.fetchInt64("SELECT EXISTS (SELECT 1 FROM followup_refusals WHERE text_key IN (" +
                           placeholders(distinct.size()) + "))",
                       arguments)
             .value_or(0) != 0;
}

std::set<std::string> refusedFollowupKeys(TavrelStore& store,
                                          const std::vector<std::string>& keys) {
  std::vector<std::string> distinct = distinctKeys(keys);
  if (distinct.empty()) return {};
  return store.dbQueue().read([&](Database& db) {
    std::set<std::string> refused;
    for (const std::vector<std::string>& chunk : chunks(distinct, kKeysPerStatement)) {
      StatementArguments arguments;
      for (const std::string& k : chunk) arguments.append(k);
      for (const Row& row :
           db.fetchAll("SELECT text_key FROM followup_refusals WHERE text_key IN (" +
                           placeholders(chunk.size()) + ")",
                       arguments)) {
        refused.insert(row.getString(0));
      }
    }
    return refused;
  });
}

std::vector<FollowupRefusalRecord> exportFollowupRefusals(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<FollowupRefusalRecord>(
        db, "SELECT * FROM followup_refusals ORDER BY refused_at ASC, text_key ASC");
  });
}

FollowupStick stickFollowup(Database& db, const FollowupRecord& record) {
  const std::string textKey = FactKey::make(record.text);
  const std::string key = record.textKey.empty() ? textKey : record.textKey;
  if (isFollowupRefused(db, {key, textKey})) return FollowupStick{0, false, true};

  if (!key.empty()) {
    std::optional<int64_t> survivor = db.fetchInt64(
        "SELECT id FROM followups\n"
        "WHERE text_key = ? AND status IN ('open', 'possibly_done')\n"
        "ORDER BY provenance = 'confirmed' DESC, created_at ASC, id ASC LIMIT 1",
        {key});
    if (survivor) {
      db.execute(
          "UPDATE followups SET\n"
          "  seen_count = seen_count + 1,\n"
          "  last_seen_at = ?1,\n"
          "  updated_at = ?1,\n"
          "  fact_id = CASE WHEN fact_id IS NULL OR NOT EXISTS (SELECT 1 FROM facts\n"
          "                 WHERE facts.id = followups.fact_id)\n"
          "            THEN COALESCE(?2, fact_id) ELSE fact_id END,\n"
          "  owner = CASE WHEN provenance <> 'confirmed' AND (owner IS NULL OR owner = 'unknown')\n"
          "          THEN ?3 ELSE owner END,\n"
          "  counterpart_entity_id = CASE WHEN provenance = 'confirmed' THEN "
          "counterpart_entity_id\n"
          "                          ELSE COALESCE(counterpart_entity_id, ?4) END,\n"
          "  due_hint = CASE WHEN provenance = 'confirmed' THEN due_hint\n"
          "             ELSE COALESCE(due_hint, ?5) END,\n"
          "  due_at = CASE WHEN provenance = 'confirmed' THEN due_at ELSE COALESCE(due_at, ?6) "
          "END,\n"
          "  due_precision = CASE WHEN provenance = 'confirmed' THEN due_precision\n"
          "                  ELSE COALESCE(due_precision, ?7) END\n"
          "WHERE id = ?8",
          {record.updatedAt, platform::dbValue(record.factID), platform::dbValue(record.owner),
           platform::dbValue(record.counterpartEntityID), platform::dbValue(record.dueHint),
           platform::dbValue(record.dueAt), platform::dbValue(record.duePrecision), *survivor});
      return FollowupStick{*survivor, false, false};
    }
  }

  FollowupRecord row = record;
  row.id.reset();
  row.textKey = key;
  insertRecord(db, row);
  return FollowupStick{*row.id, true, false};
}

FollowupStick stickFollowup(TavrelStore& store, const FollowupRecord& record) {
  return store.dbQueue().write([&](Database& db) { return stickFollowup(db, record); });
}

std::vector<int64_t> replaceOpenFollowups(TavrelStore& store, int64_t sessionID,
                                          const std::vector<FollowupRecord>& records) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "DELETE FROM followups\n"
        "WHERE status = 'open' AND provenance <> 'confirmed'\n"
        "AND snapshot_id IN (SELECT id FROM snapshots WHERE session_id = ?)",
        {sessionID});
    std::vector<int64_t> ids;
    ids.reserve(records.size());
    for (const FollowupRecord& r : records) ids.push_back(stickFollowup(db, r).id);
    return ids;
  });
}

void foldFollowup(TavrelStore& store, int64_t id, int64_t into, int64_t now) {
  if (id == into) return;
  store.dbQueue().write([&](Database& db) {
    // A fold into a survivor that does not exist would lose the duplicate's sightings.
    if (!db.fetchInt64("SELECT 1 FROM followups WHERE id = ?", {into})) return;
    int64_t seen = db.fetchInt64("SELECT seen_count FROM followups WHERE id = ?", {id}).value_or(1);
    db.execute(
        "UPDATE followups SET status = 'dismissed', dismiss_reason = 'duplicate', updated_at = ?\n"
        "WHERE id = ? AND provenance <> 'confirmed'",
        {now, id});
    if (db.changesCount() == 0) return;
    db.execute(
        "UPDATE followups SET seen_count = seen_count + ?, last_seen_at = ?, updated_at = ?\n"
        "WHERE id = ?",
        {seen, now, now, into});
  });
}

void setFollowupOwner(TavrelStore& store, int64_t id, const std::string& owner, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE followups SET owner = ?, updated_at = ? WHERE id = ?",
               {owner, updatedAt, id});
  });
}

void setFollowupStatus(TavrelStore& store, int64_t id, FollowupStatus status, int64_t updatedAt,
                       const std::optional<std::string>& reason) {
  const std::string text(enumText(status));
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE followups SET status = ?, updated_at = ?,\n"
        "  dismiss_reason = CASE WHEN ? = 'dismissed' THEN ? ELSE dismiss_reason END\n"
        "WHERE id = ?",
        {text, updatedAt, text, platform::dbValue(reason), id});
    if (db.changesCount() == 0) throw StoreError::notFound("followups", id);
  });
}

}  // namespace tavrel::store
