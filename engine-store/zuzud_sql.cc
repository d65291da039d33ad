#include "engine-store/zuzud_sql.h"

#include "engine-store/meta_keys.h"
#include "engine-store/store_access.h"
#include "engine-store/store_errors.h"
#include "platform/record_statements.h"

namespace tavrel::engine::ZuzudSQL {

namespace {

StoreValue trusted(std::string word) { return StoreValue(MaskedText::trusted(std::move(word))); }

// A scope word: NULL when empty.
StoreValue scopeValue(const ZuzudTombstoneScope& scope) {
  return scope.rawValue.empty() ? StoreValue() : trusted(scope.rawValue);
}

template <typename Word>
StoreValue stateList(const std::optional<std::vector<Word>>& states) {
  if (!states) return StoreValue();
  std::vector<std::string> names;
  names.reserve(states->size());
  for (const Word& w : *states) names.push_back(w.rawValue);
  return words(names);
}

void checkLimit(int64_t limit) {
  if (limit < 0) throw EngineStoreError::badArgument("a negative limit");
}

template <typename Row>
std::vector<Row> decodeAll(Database& db, const StoreSQL& sql, const std::vector<StoreValue>& args) {
  std::vector<Row> out;
  StoreAccess::forEachRow(db, sql, args, [&](const StoreRow& r) { out.emplace_back(r); });
  return out;
}

template <typename Row>
std::optional<Row> decodeOne(Database& db, const StoreSQL& sql,
                             const std::vector<StoreValue>& args) {
  std::optional<StoreRow> r = StoreAccess::fetchOne(db, sql, args);
  if (!r) return std::nullopt;
  return Row(*r);
}

// Bindings without the key column and the version, as "col"=? assignments.
template <typename Row>
ZuzudWrite<Row> update(Database& db, const char* table, const char* keyColumn, int64_t key,
                       const StoreBindings& bindings, int64_t expectVersion,
                       std::optional<Row> (*reread)(Database&, int64_t)) {
  std::string sql = std::string("UPDATE ") + table + " SET ";
  std::vector<StoreValue> args;
  bool first = true;
  for (const auto& [column, value] : bindings) {
    if (column == keyColumn || column == "version") continue;
    if (!first) sql += ", ";
    first = false;
    sql += platform::quoteIdentifier(column) + "=?";
    args.push_back(value);
  }
  sql += std::string(", version=version+1 WHERE ") + keyColumn + "=? AND version=?";
  args.emplace_back(key);
  args.emplace_back(expectVersion);
  StoreAccess::execute(db, StoreSQL::trusted(std::move(sql)), args);
  int64_t changed = db.changesCount();
  std::optional<Row> now = reread(db, key);
  if (!now) return ZuzudWrite<Row>::missing();
  if (changed < 1) return ZuzudWrite<Row>::stale(std::move(*now));
  return ZuzudWrite<Row>::written(std::move(*now));
}

std::optional<ZuzudItem> itemByID(Database& db, int64_t id) { return item(db, id); }
std::optional<PlaybookRule> ruleByID(Database& db, int64_t id) { return rule(db, id); }

}  // namespace

StoreValue ids(const std::vector<int64_t>& ids) {
  PyJSON::Array a;
  a.reserve(ids.size());
  for (int64_t id : ids) a.emplace_back(id);
  return StoreValue(MaskedJSON::alreadyMasked(PyJSON(std::move(a))));
}

StoreValue refs(const std::vector<MaskedText>& refs) {
  PyJSON::Array a;
  a.reserve(refs.size());
  for (const MaskedText& r : refs) a.emplace_back(r.string());
  return StoreValue(MaskedJSON::alreadyMasked(PyJSON(std::move(a))));
}

StoreValue words(const std::vector<std::string>& words) {
  PyJSON::Array a;
  a.reserve(words.size());
  for (const std::string& w : words) a.emplace_back(w);
  return StoreValue(MaskedJSON::alreadyMasked(PyJSON(std::move(a))));
}

std::optional<ZuzudItem> item(Database& db, int64_t taskID) {
  return decodeOne<ZuzudItem>(db, "SELECT * FROM zuzud_items WHERE task_id=?", {taskID});
}

std::optional<ZuzudItem> item(Database& db, const MaskedText& idemKey) {
  return decodeOne<ZuzudItem>(db, "SELECT * FROM zuzud_items WHERE idem_key=?", {idemKey});
}

std::vector<ZuzudItem> items(Database& db,
                             const std::optional<std::vector<ZuzudItemState>>& states) {
  StoreValue s = stateList(states);
  return decodeAll<ZuzudItem>(db,
                              "SELECT * FROM zuzud_items WHERE ? IS NULL OR state IN (SELECT "
                              "value FROM json_each(?)) ORDER BY rank IS NULL, rank, task_id",
                              {s, s});
}

std::vector<ZuzudDecision> decisions(Database& db, double since, int64_t limit) {
  checkLimit(limit);
  return decodeAll<ZuzudDecision>(
      db, "SELECT * FROM zuzud_decisions WHERE t>=? ORDER BY id LIMIT ?", {since, limit});
}

std::vector<ZuzudInboxEntry> pending(Database& db, int64_t limit) {
  checkLimit(limit);
  return decodeAll<ZuzudInboxEntry>(db,
                                    "SELECT * FROM zuzud_inbox WHERE state=? ORDER BY "
                                    "COALESCE(priority, 0) DESC, t, id LIMIT ?",
                                    {"pending", limit});
}

std::optional<PlaybookRule> rule(Database& db, int64_t id) {
  return decodeOne<PlaybookRule>(db, "SELECT * FROM playbook_rules WHERE id=?", {id});
}

std::vector<PlaybookRule> rules(Database& db,
                                const std::optional<std::vector<PlaybookRuleState>>& states) {
  StoreValue s = stateList(states);
  return decodeAll<PlaybookRule>(db,
                                 "SELECT * FROM playbook_rules WHERE ? IS NULL OR state IN "
                                 "(SELECT value FROM json_each(?)) ORDER BY id",
                                 {s, s});
}

bool hasTombstone(Database& db, const ZuzudTombstoneScope& scope, const MaskedText& key) {
  return StoreAccess::fetchOne(db, "SELECT 1 AS hit FROM zuzud_tombstones WHERE scope=? AND key=?",
                               {scopeValue(scope), key})
      .has_value();
}

std::vector<ZuzudTombstone> tombstones(Database& db,
                                       const std::optional<ZuzudTombstoneScope>& scope) {
  StoreValue s = scope ? scopeValue(*scope) : StoreValue();
  return decodeAll<ZuzudTombstone>(
      db, "SELECT * FROM zuzud_tombstones WHERE ? IS NULL OR scope=? ORDER BY id", {s, s});
}

int64_t insert(Database& db, const std::string& table, const StoreBindings& bindings) {
  std::string sql = "INSERT INTO " + table + "(";
  std::string marks;
  std::vector<StoreValue> args;
  args.reserve(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (i > 0) {
      sql += ", ";
      marks += ", ";
    }
    sql += platform::quoteIdentifier(bindings[i].first);
    marks += "?";
    args.push_back(bindings[i].second);
  }
  sql += ") VALUES(" + marks + ")";
  StoreAccess::execute(db, StoreSQL::trusted(std::move(sql)), args);
  return db.lastInsertedRowID();
}

ZuzudItemInsert insertItem(Database& db, const ZuzudItem& given) {
  if (given.idemKey) {
    if (std::optional<ZuzudItem> stored = item(db, *given.idemKey)) {
      return ZuzudItemInsert::duplicate(std::move(*stored));
    }
  }
  ZuzudItem copy = given;
  copy.version = 1;
  insert(db, "zuzud_items", copy.bindings());
  std::optional<ZuzudItem> stored = item(db, given.taskID);
  if (!stored) return ZuzudItemInsert::forgotten();
  return ZuzudItemInsert::inserted(std::move(*stored));
}

ZuzudWrite<ZuzudItem> updateItem(Database& db, const ZuzudItem& it, int64_t expectVersion) {
  return update<ZuzudItem>(db, "zuzud_items", "task_id", it.taskID, it.bindings(), expectVersion,
                           &itemByID);
}

ZuzudWrite<PlaybookRule> updateRule(Database& db, const PlaybookRule& r, int64_t expectVersion) {
  if (!r.id) return ZuzudWrite<PlaybookRule>::missing();
  return update<PlaybookRule>(db, "playbook_rules", "id", *r.id, r.bindings(), expectVersion,
                              &ruleByID);
}

std::vector<ZuzudInboxEntry> claimInbox(Database& db, int64_t wakeID, int64_t limit) {
  std::vector<ZuzudInboxEntry> entries = pending(db, limit);
  std::vector<int64_t> claimed;
  for (const ZuzudInboxEntry& e : entries) {
    if (e.id) claimed.push_back(*e.id);
  }
  if (claimed.empty()) return {};
  StoreAccess::execute(
      db, "UPDATE zuzud_inbox SET state=?, wake_id=? WHERE id IN (SELECT value FROM json_each(?))",
      {"claimed", wakeID, ids(claimed)});
  for (ZuzudInboxEntry& e : entries) {
    e.state = ZuzudInboxState("claimed");
    e.wakeID = wakeID;
  }
  return entries;
}

bool putTombstone(Database& db, const ZuzudTombstoneScope& scope, const MaskedText& key, double at,
                  const std::optional<std::string>& by, std::optional<int64_t> saidID) {
  bool existed = hasTombstone(db, scope, key);
  StoreValue byValue = (by && !by->empty()) ? trusted(*by) : StoreValue();
  StoreAccess::execute(db,
                       "INSERT INTO zuzud_tombstones(scope, key, t, \"by\", said_id) VALUES(?, ?, "
                       "?, ?, ?) ON CONFLICT(scope, key) DO UPDATE SET t=excluded.t, "
                       "\"by\"=excluded.\"by\", said_id=excluded.said_id",
                       {scopeValue(scope), key, at, byValue, StoreValue::intOrNull(saidID)});
  return !existed;
}

bool setDay(Database& db, const std::string& d) {
  if (d.size() != 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    bool ok = (i == 4 || i == 7) ? d[i] == '-' : (d[i] >= '0' && d[i] <= '9');
    if (!ok) return false;
  }
  StoreAccess::metaSet(db, MetaKey::zuzudDay().name(), MaskedText::trusted(d));
  return true;
}

std::optional<MaskedText> day(Database& db) {
  return StoreAccess::metaGet(db, MetaKey::zuzudDay().name());
}

std::optional<ZuzudPruneReport> prune(Database& db, double now, const std::string& d,
                                      const ZuzudRetention& retention) {
  std::optional<MaskedText> last = StoreAccess::metaGet(db, MetaKey::zuzudPruneDay().name());
  if (last && last->string() == d) return std::nullopt;
  ZuzudPruneReport report;
  report.day = d;
  StoreAccess::execute(db, "DELETE FROM zuzud_decisions WHERE t<?", {now - retention.decisions});
  report.decisions = db.changesCount();
  StoreAccess::execute(db, "DELETE FROM zuzud_inbox WHERE state=? AND COALESCE(t_done, t)<?",
                       {"done", now - retention.doneInbox});
  report.inbox = db.changesCount();
  StoreAccess::execute(db, "DELETE FROM zuzud_items WHERE closed_t IS NOT NULL AND closed_t<?",
                       {now - retention.closedItems});
  report.items = db.changesCount();
  StoreAccess::execute(db, "DELETE FROM zuzud_tombstones WHERE scope=? AND t<?",
                       {"session", now - retention.sessionTombstones});
  report.tombstones = db.changesCount();
  StoreAccess::metaSet(db, MetaKey::zuzudPruneDay().name(), MaskedText::trusted(d));
  return report;
}

}  // namespace tavrel::engine::ZuzudSQL
