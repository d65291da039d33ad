#include "store/work/work_keys.h"

#include <algorithm>
#include <set>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/entity_naming.h"
#include "store/work/id_slices.h"
#include "store/work/work_items.h"
#include "store/work/work_promotions.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

WorkState stateOrQueued(const std::string& text) {
  return enumFromText<WorkState>(text).value_or(WorkState::queued);
}

void writeOrigin(Database& db, int64_t id, const std::string& app, WorkOriginKind kind,
                 const std::optional<std::string>& who, int64_t at) {
  db.execute(
      "INSERT INTO work_item_origins (work_item_id, app, kind, who, added_at) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT(work_item_id) DO UPDATE SET app = excluded.app, "
      "kind = excluded.kind, who = COALESCE(excluded.who, work_item_origins.who)",
      {id, app, std::string(enumText(kind)), platform::dbValue(who), at});
}

}  // namespace

bool isSweptTaskClosedState(WorkState state) {
  return state == WorkState::done || state == WorkState::dropped || state == WorkState::archived;
}

SweptWorkWrite writeSweptWorkItem(TavrelStore& store, const WorkItemRecord& record,
                                  const std::string& app, WorkOriginKind kind,
                                  const std::optional<std::string>& who, int64_t at) {
  return store.dbQueue().write([&](Database& db) -> SweptWorkWrite {
    if (std::optional<std::string> state =
            db.fetchString("SELECT state FROM work_items WHERE key = ?", {record.key})) {
      const WorkState s = stateOrQueued(*state);
      if (isSweptTaskClosedState(s)) return SweptWorkWrite::refused(s);
    } else {
      std::optional<WorkMatch> found = aliasedTask(db, record.key);
      if (!found) found = identify(db, record);
      if (found) {
        if (isSweptTaskClosedState(found->state)) return SweptWorkWrite::refused(found->state);
        if (record.dueAt &&
            db.fetchInt64("SELECT 1 FROM work_items WHERE id = ? AND due_at IS NULL",
                          {found->id})) {
          fillWorkDueGap(db, found->id, record);
          writeOrigin(db, found->id, app, kind, who, at);
        }
        return SweptWorkWrite::updated(found->id);
      }
    }
    const WorkUpsert upsert = upsertWorkItem(db, record);
    if (!upsert.inserted && record.dueAt) {
      db.execute("UPDATE work_items SET due_at = ?, due_precision = ? WHERE id = ?",
                 {*record.dueAt, platform::dbValue(record.duePrecision), upsert.id});
    }
    writeOrigin(db, upsert.id, app, kind, who, at);
    return upsert.inserted ? SweptWorkWrite::added(upsert.id) : SweptWorkWrite::updated(upsert.id);
  });
}

std::map<int64_t, WorkItemOrigin> workOrigins(TavrelStore& store, const std::vector<int64_t>& ids) {
  std::map<int64_t, WorkItemOrigin> out;
  if (ids.empty()) return out;
  store.dbQueue().read([&](Database& db) {
    forEachIDSlice(ids, [&](const std::string& ph, const StatementArguments& args) {
      for (WorkItemOrigin& o : platform::fetchRecords<WorkItemOrigin>(
               db, "SELECT * FROM work_item_origins WHERE work_item_id IN (" + ph + ")", args)) {
        const int64_t id = o.workItemID;
        out.insert_or_assign(id, std::move(o));
      }
    });
  });
  return out;
}

std::vector<WorkItemOrigin> exportWorkItemOrigins(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkItemOrigin>(
        db, "SELECT * FROM work_item_origins ORDER BY work_item_id");
  });
}

std::optional<int64_t> workItemIDResolving(TavrelStore& store, const std::string& key) {
  return store.dbQueue().read([&](Database& db) -> std::optional<int64_t> {
    if (auto id = db.fetchInt64("SELECT id FROM work_items WHERE key = ?", {key})) return id;
    return db.fetchInt64("SELECT work_item_id FROM work_item_keys WHERE key = ?", {key});
  });
}

bool attachWorkItemKey(TavrelStore& store, const WorkItemKey& key) {
  return store.dbQueue().write([&](Database& db) {
    if (!db.fetchInt64("SELECT 1 FROM work_items WHERE id = ?", {key.workItemID})) return false;
    if (db.fetchInt64("SELECT 1 FROM work_items WHERE key = ?", {key.key})) return false;
    if (std::optional<int64_t> owner =
            db.fetchInt64("SELECT work_item_id FROM work_item_keys WHERE key = ?", {key.key})) {
      return *owner == key.workItemID;
    }
    WorkItemKey row = key;
    platform::insertRecord(db, row);
    return true;
  });
}

std::map<int64_t, std::vector<WorkItemKey>> workItemKeysOf(TavrelStore& store,
                                                           const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<WorkItemKey>> out;
  if (ids.empty()) return out;
  store.dbQueue().read([&](Database& db) {
    forEachIDSlice(ids, [&](const std::string& ph, const StatementArguments& args) {
      for (WorkItemKey& k : platform::fetchRecords<WorkItemKey>(
               db,
               "SELECT * FROM work_item_keys WHERE work_item_id IN (" + ph +
                   ") ORDER BY added_at ASC, key ASC",
               args)) {
        const int64_t id = k.workItemID;
        out[id].push_back(std::move(k));
      }
    });
  });
  return out;
}

std::vector<int64_t> workItemIDsByExternalID(TavrelStore& store, const std::string& app,
                                             const std::string& externalID) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> out;
    // instr, not LIKE: the app is taken literally.
    for (const Row& r : db.fetchAll(
             "SELECT id FROM work_items WHERE external_id = ? AND instr(key, ':' || ? || ':') > 0 "
             "UNION SELECT work_item_id FROM work_item_keys WHERE app = ? AND external_id = ? "
             "ORDER BY 1",
             {externalID, app, app, externalID})) {
      out.push_back(r.getInt64(size_t{0}));
    }
    return out;
  });
}

std::vector<int64_t> workItemIDsByLink(TavrelStore& store, const std::string& link) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> out;
    for (const Row& r :
         db.fetchAll("SELECT DISTINCT work_item_id FROM work_item_keys WHERE link = ? ORDER BY 1",
                     {link})) {
      out.push_back(r.getInt64(size_t{0}));
    }
    return out;
  });
}

std::vector<int64_t> recordWorkAdmissions(TavrelStore& store,
                                          const std::vector<WorkAdmissionRecord>& records) {
  if (records.empty()) return {};
  return store.dbQueue().write([&](Database& db) {
    std::vector<int64_t> ids;
    for (WorkAdmissionRecord row : records) {
      row.id.reset();
      if (platform::graphemeCount(row.title) > workAdmissionTitleLimit) {
        row.title = std::string(platform::graphemePrefix(row.title, workAdmissionTitleLimit));
      }
      platform::insertRecord(db, row);
      ids.push_back(*row.id);
    }
    return ids;
  });
}

std::vector<WorkAdmissionRecord> workAdmissions(TavrelStore& store, int64_t since, int64_t until) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkAdmissionRecord>(
        db, "SELECT * FROM work_admissions WHERE at >= ? AND at < ? ORDER BY at, id",
        {since, until});
  });
}

int64_t modelDecidedAdmissions(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COUNT(*) FROM work_admissions WHERE at >= ? AND role = 'followup_triage'",
            {since})
        .value_or(0);
  });
}

std::optional<WorkAdmissionQuestion> pendingAdmissionQuestion(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) -> std::optional<WorkAdmissionQuestion> {
    std::optional<Row> r = db.fetchOne(
        "SELECT a.id, w.title FROM work_admissions a JOIN work_items w ON w.id = a.work_item_id "
        "WHERE a.outcome = 'ask' AND a.answer IS NULL AND a.at >= ? "
        "AND w.state IN ('queued', 'doing', 'waiting') "
        "AND NOT EXISTS (SELECT 1 FROM attention_events e WHERE e.kind = 'admit' "
        "AND e.work_item_id = a.work_item_id AND e.at >= a.at) "
        "ORDER BY a.at DESC, a.id DESC LIMIT 1",
        {since});
    if (!r) return std::nullopt;
    std::optional<WorkAdmissionRecord> admission = platform::fetchRecord<WorkAdmissionRecord>(
        db, "SELECT * FROM work_admissions WHERE id = ?", {r->getInt64("id")});
    if (!admission) return std::nullopt;
    return WorkAdmissionQuestion{std::move(*admission), r->getString("title")};
  });
}

void answerWorkAdmission(TavrelStore& store, int64_t id, const std::string& answer, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_admissions SET answer = ?, answered_at = ? WHERE id = ? AND answer IS NULL",
        {answer, at, id});
  });
}

int64_t pruneWorkAdmissions(TavrelStore& store, int64_t olderThan) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM work_admissions WHERE at < ?", {olderThan});
    return db.changesCount();
  });
}

std::vector<WorkItemKey> exportWorkItemKeys(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkItemKey>(
        db, "SELECT * FROM work_item_keys ORDER BY work_item_id, added_at, key");
  });
}

std::vector<WorkAdmissionRecord> exportWorkAdmissions(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkAdmissionRecord>(
        db, "SELECT * FROM work_admissions ORDER BY at, id");
  });
}

std::optional<int64_t> personEntityID(TavrelStore& store, const std::string& name) {
  const std::string key = EntityNaming::normalize(name);
  if (key.empty()) return std::nullopt;
  return store.dbQueue().read([&](Database& db) -> std::optional<int64_t> {
    std::vector<Row> rows = db.fetchAll(
        "SELECT id FROM entities WHERE type = 'person' AND normalized_key = ? "
        "AND tier != 'candidate' AND is_self = 0 LIMIT 2",
        {key});
    if (rows.size() != 1) return std::nullopt;
    return rows[0].getInt64("id");
  });
}

}  // namespace tavrel::store
