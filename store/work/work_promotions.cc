#include "store/work/work_promotions.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/work/work_context.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

bool isClosed(WorkState s) {
  return s == WorkState::done || s == WorkState::dropped || s == WorkState::archived;
}

// The snapshot of the record's own follow-up: the one its source id names, while that
// follow-up's key is still the record's.
std::optional<int64_t> promiseSnapshot(Database& db, const WorkItemRecord& record) {
  if (!record.sourceID) return std::nullopt;
  return db.fetchInt64(
      "SELECT snapshot_id FROM followups WHERE id = ? AND 'followup:' || text_key = ?",
      {*record.sourceID, record.key});
}

// A found task takes in the promise: its missing due time and the page of the promise.
void absorb(Database& db, const WorkItemRecord& record, const WorkMatch& match,
            const std::optional<std::string>& aliasRule) {
  if (isClosed(match.state) || !record.sourceID) return;
  const std::optional<int64_t> snapshot = promiseSnapshot(db, record);
  if (!snapshot) return;
  fillWorkDueGap(db, match.id, record);
  carryPromiseSource(db, match.id, *snapshot, record.updatedAt);
  if (aliasRule) attachPromiseAlias(db, record, match.id, *snapshot, *aliasRule);
}

constexpr const char* kUntouched =
    "source_kind = 'followup' AND state = 'queued' AND started_at IS NULL AND day_rank IS NULL "
    "AND snoozed_until IS NULL AND title_edited = 0 AND touched_at = created_at";

constexpr size_t kChunkWorkPromotions = 400;

}  // namespace

std::optional<WorkMatch> aliasedTask(Database& db, const std::string& key) {
  std::optional<Row> r = db.fetchOne(
      "SELECT w.id, w.state FROM work_item_keys k JOIN work_items w ON w.id = k.work_item_id "
      "WHERE k.key = ? LIMIT 1",
      {key});
  if (!r) return std::nullopt;
  return WorkMatch{r->getInt64("id"), workStateOrQueued(r->getString("state")), ""};
}

std::optional<std::string> promiseApp(Database& db, const WorkItemRecord& record) {
  const std::optional<int64_t> snapshot = promiseSnapshot(db, record);
  if (!snapshot) return std::nullopt;
  return db.fetchString("SELECT app_bundle_id FROM snapshots WHERE id = ?", {*snapshot});
}

std::optional<WorkMatch> sameWordsTask(Database& db, const WorkItemRecord& record) {
  if (!record.key.starts_with("followup:")) return std::nullopt;
  const std::optional<std::string> key = WorkIdentity::sameWordsKey(record.title);
  if (!key) return std::nullopt;
  const WorkIdentity::Reading reading{record.counterpartEntityID, promiseApp(db, record),
                                      record.createdAt};
  for (const PromiseRow& row : openPromiseRows(db, record.key)) {
    if (WorkIdentity::sameWordsKey(row.title) == key &&
        WorkIdentity::sameParty(reading, row.reading)) {
      return WorkMatch{row.id, row.state, WorkIdentity::sameWordsRule};
    }
  }
  return std::nullopt;
}

std::optional<WorkMatch> identify(Database& db, const WorkItemRecord& record) {
  if (!WorkIdentity::reads(record.key)) return std::nullopt;
  if (std::optional<WorkMatch> m = sameWordsTask(db, record)) return m;
  if (!record.counterpartEntityID) return std::nullopt;
  const std::set<std::string> mine = WorkIdentity::tokens(record.title);
  std::optional<WorkMatch> best;
  double bestScore = 0;
  for (const Row& r :
       db.fetchAll("SELECT id, key, title, state FROM work_items WHERE counterpart_entity_id = ? "
                   "AND created_at BETWEEN ? AND ? ORDER BY id ASC",
                   {*record.counterpartEntityID, record.createdAt - WorkIdentity::windowMs,
                    record.createdAt + WorkIdentity::windowMs})) {
    if (!WorkIdentity::reads(r.getString("key"))) continue;
    const std::optional<double> score =
        WorkIdentity::titleScore(WorkIdentity::tokens(r.getString("title")), mine);
    if (!score || (best && *score <= bestScore)) continue;
    best = WorkMatch{r.getInt64("id"), workStateOrQueued(r.getString("state")),
                     WorkIdentity::sameTitleRule};
    bestScore = *score;
  }
  return best;
}

std::optional<WorkMatch> mergedTarget(Database& db, int64_t id) {
  std::optional<WorkMatch> result;
  int64_t current = id;
  for (int hop = 0; hop < 4; ++hop) {
    const std::optional<int64_t> next = db.fetchInt64(
        "SELECT merged_into FROM work_items WHERE id = ? AND state = 'archived' "
        "AND merged_into IS NOT NULL",
        {current});
    if (!next || *next == id) break;
    std::optional<Row> target =
        db.fetchOne("SELECT id, state FROM work_items WHERE id = ?", {*next});
    if (!target) break;
    result = WorkMatch{target->getInt64("id"), workStateOrQueued(target->getString("state")), ""};
    current = *next;
  }
  return result;
}

void attachPromiseAlias(Database& db, const WorkItemRecord& record, int64_t to, int64_t snapshotID,
                        const std::string& rule) {
  if (db.fetchInt64("SELECT 1 WHERE EXISTS (SELECT 1 FROM work_items WHERE key = ?) "
                    "OR EXISTS (SELECT 1 FROM work_item_keys WHERE key = ?)",
                    {record.key, record.key})) {
    return;
  }
  db.execute(
      "INSERT INTO work_item_keys (key, work_item_id, source, app, snapshot_id, followup_id, "
      "owns_title, rule, added_at) "
      "VALUES (?, ?, 'followup', (SELECT app_bundle_id FROM snapshots WHERE id = ?), ?, ?, 0, "
      "?, ?)",
      {record.key, to, snapshotID, snapshotID, platform::dbValue(record.sourceID), rule,
       record.updatedAt});
}

WorkUpsert promoteWithIdentity(Database& db, const WorkItemRecord& record) {
  // 1–2. The key itself, or the survivor of the item it names.
  if (std::optional<int64_t> existing =
          db.fetchInt64("SELECT id FROM work_items WHERE key = ?", {record.key})) {
    const std::optional<WorkMatch> target = mergedTarget(db, *existing);
    if (!target) return upsertWorkItem(db, record);
    absorb(db, record, *target, std::nullopt);
    return {target->id, false};
  }
  // 3. An alias.
  if (std::optional<WorkMatch> owner = aliasedTask(db, record.key)) {
    absorb(db, record, *owner, std::nullopt);
    return {owner->id, false};
  }
  // 4. Work identity.
  const std::optional<WorkMatch> match = identify(db, record);
  if (!match) return upsertWorkItem(db, record);
  absorb(db, record, *match, match->rule);
  return {match->id, false};
}

std::vector<WorkUpsert> promoteFollowups(TavrelStore& store,
                                         const std::vector<WorkItemRecord>& records) {
  return store.dbQueue().write([&](Database& db) {
    std::vector<WorkUpsert> out;
    out.reserve(records.size());
    for (WorkItemRecord record : records) {
      if (record.sourceID) {
        // A confirmed follow-up's words and due time are the person's: they win.
        if (std::optional<Row> f =
                db.fetchOne("SELECT text, due_at, due_precision FROM followups WHERE id = ? "
                            "AND provenance = 'confirmed' AND 'followup:' || text_key = ?",
                            {*record.sourceID, record.key})) {
          record.title = f->getString("text");
          record.dueAt = f->getOptionalInt64("due_at");
          record.duePrecision = f->getOptionalString("due_precision");
        }
      }
      const WorkUpsert result = promoteWithIdentity(db, record);
      if (record.sourceID) {
        db.execute(
            "UPDATE work_items SET source_id = ? WHERE id = ? AND source_kind = 'followup' "
            "AND (source_id IS NULL OR NOT EXISTS (SELECT 1 FROM followups f "
            "WHERE f.id = work_items.source_id AND 'followup:' || f.text_key = work_items.key))",
            {*record.sourceID, result.id});
      }
      out.push_back(result);
    }
    return out;
  });
}

std::optional<int64_t> workItemIDForFollowup(TavrelStore& store, int64_t followupID) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64(
        "SELECT w.id FROM work_items w JOIN followups f ON f.id = w.source_id "
        "WHERE w.source_kind = 'followup' AND w.source_id = ? AND w.key = 'followup:' || "
        "f.text_key ORDER BY w.id LIMIT 1",
        {followupID});
  });
}

int64_t retractUntouchedPromotions(TavrelStore& store, const std::vector<std::string>& keys) {
  return store.dbQueue().write([&](Database& db) {
    int64_t deleted = 0;
    for (size_t start = 0; start < keys.size(); start += kChunkWorkPromotions) {
      const size_t end = std::min(keys.size(), start + kChunkWorkPromotions);
      std::string sql = std::string("DELETE FROM work_items WHERE ") + kUntouched + " AND key IN (";
      platform::StatementArguments args;
      for (size_t i = start; i < end; ++i) {
        sql += i == start ? "?" : ", ?";
        args.append(keys[i]);
      }
      sql += ")";
      db.execute(sql, args);
      deleted += db.changesCount();
    }
    db.execute(std::string("DELETE FROM work_items WHERE ") + kUntouched +
               " AND EXISTS (SELECT 1 FROM followups f WHERE f.id = work_items.source_id "
               "AND 'followup:' || f.text_key = work_items.key AND f.status = 'dismissed' "
               "AND (f.dismiss_reason = 'judge' OR (f.dismiss_reason GLOB 'rule:*' "
               "AND f.dismiss_reason NOT GLOB 'rule:retracted*' "
               "AND f.dismiss_reason NOT GLOB 'rule:superseded*' "
               "AND f.dismiss_reason NOT GLOB 'rule:fulfilled*' "
               "AND f.dismiss_reason NOT GLOB 'rule:answered*')))");
    deleted += db.changesCount();
    return deleted;
  });
}

std::vector<WorkItemRecord> workItemsMerged(TavrelStore& store, int64_t into) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkItemRecord>(
        db,
        "SELECT * FROM work_items WHERE merged_into = ? AND state = 'archived' "
        "AND merged_into IS NOT NULL ORDER BY id",
        {into});
  });
}

std::optional<int64_t> workItemMergedInto(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) -> std::optional<int64_t> {
    if (std::optional<WorkMatch> target = mergedTarget(db, id)) return target->id;
    return std::nullopt;
  });
}

}  // namespace tavrel::store
