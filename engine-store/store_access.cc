// Statement access, and the reader's and writer's operations over it.
#include "engine-store/store_access.h"

#include <sqlite3.h>

#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "engine-core/unicode.h"
#include "engine-store/store_errors.h"
#include "engine-store/store_schema.h"
#include "engine-store/zuzud_sql.h"
#include "platform/text.h"

namespace tavrel::engine {

namespace {

using platform::Database;
using platform::DatabaseError;
using platform::DatabaseValue;

DatabaseValue converted(const StoreValue& v) {
  if (const int64_t* i = v.intValue()) return *i;
  if (const double* d = v.doubleValue()) return *d;
  if (const MaskedText* t = v.textValue()) return t->string();
  if (const MaskedJSON* j = v.jsonValue()) return j->jdump().string();
  return std::monostate{};
}

platform::StatementArguments arguments(const std::vector<StoreValue>& args) {
  platform::StatementArguments out;
  for (const StoreValue& v : args) out.append(converted(v));
  return out;
}

MaskedText textCell(std::string bytes) {
  if (!platform::isWellFormedUTF8(bytes)) bytes = PyUnicode::decodeUTF8(bytes).string();
  return MaskedText::alreadyMasked(std::move(bytes));
}

// Binds one value to a raw statement; SQLite's result code.
int bindRaw(sqlite3_stmt* stmt, int index, const DatabaseValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return sqlite3_bind_int64(stmt, index, *i);
  if (const auto* d = std::get_if<double>(&v)) return sqlite3_bind_double(stmt, index, *d);
  if (const auto* s = std::get_if<std::string>(&v)) {
    return sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  return sqlite3_bind_null(stmt, index);
}

// A statement used once: prepared, run or read, finalized on every path.
struct Once {
  sqlite3_stmt* stmt = nullptr;
  ~Once() { sqlite3_finalize(stmt); }
};

// Runs a text of several statements, each taking as many arguments as it has parameters
// from the front of the remaining list.
void executeScript(Database& db, const std::string& sql, const std::vector<DatabaseValue>& args) {
  if (!db.isOpen()) throw DatabaseError(SQLITE_MISUSE, "Connection is closed", sql);
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  size_t next = 0;
  while (p < end) {
    Once s;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db.raw(), p, static_cast<int>(end - p), &s.stmt, &tail);
    if (rc != SQLITE_OK) db.throwError(rc, std::string_view(p, static_cast<size_t>(end - p)));
    if (s.stmt == nullptr) break;
    const std::string_view text(p, static_cast<size_t>((tail ? tail : end) - p));
    const int count = sqlite3_bind_parameter_count(s.stmt);
    for (int i = 1; i <= count; ++i, ++next) {
      if (next >= args.size()) break;
      rc = bindRaw(s.stmt, i, args[next]);
      if (rc != SQLITE_OK) db.throwError(rc, text);
    }
    db.checkWriteAllowed(s.stmt, text);
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) db.throwError(rc, text);
    p = tail ? tail : end;
  }
}

// Uses the connection's cached statement for a hot text; afterwards its arguments are
// reset to NULLs so it keeps no copy of the values.
template <typename Body>
void withCached(Database& db, const std::string& sql, const std::vector<StoreValue>& args,
                Body&& body) {
  platform::Statement& stmt = db.cachedStatement(sql);
  auto clear = [&] {
    try {
      std::vector<DatabaseValue> nulls(args.size(), std::monostate{});
      stmt.bind(platform::StatementArguments(std::move(nulls)));
    } catch (...) {
      db.clearSchemaCache();
    }
  };
  try {
    stmt.bind(arguments(args));
    body(stmt);
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

}  // namespace

const std::set<std::string>& StoreAccess::cachedSQL() {
  static const std::set<std::string>* texts = new std::set<std::string>{
      "SELECT value FROM meta WHERE key=?",
      "SELECT id FROM things WHERE key=?",
      "SELECT id, thing_id FROM snapshots WHERE id=?",
      "SELECT offset, lines FROM import_files WHERE path=?",
      "SELECT total_changes() AS n",
      "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value\n WHERE value IS NOT excluded.value",
      "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, actor, to_me, text, ref, "
      "evidence, moment, data)\n VALUES(?,?,?,?,?,?,?,?,?,?,?)",
  };
  return *texts;
}

namespace {

// Reads `r` into `out`, whose cells keep their slots; the column names are copied only when
// `out` has none yet (rows of one statement share them).
void readCells(const platform::Row& r, StoreRow& out) {
  if (out.columns.empty()) out.columns = r.columnNames();
  out.cells.resize(r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    const DatabaseValue& v = r.value(i);
    StoreCell& cell = out.cells[i];
    if (const auto* n = std::get_if<int64_t>(&v)) {
      cell = StoreCell(*n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      cell = StoreCell(*d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      cell = StoreCell(textCell(*s));
    } else if (const auto* b = std::get_if<platform::Blob>(&v)) {
      cell = StoreCell(StoreCell::Blob(b->bytes.begin(), b->bytes.end()));
    } else {
      cell = StoreCell();
    }
  }
}

}  // namespace

StoreRow StoreAccess::row(const platform::Row& r) {
  StoreRow out;
  readCells(r, out);
  return out;
}

void StoreAccess::execute(Database& db, const StoreSQL& sql, const std::vector<StoreValue>& args) {
  if (cachedSQL().count(sql.text()) != 0) {
    withCached(db, sql.text(), args, [](platform::Statement& stmt) { stmt.run(); });
    return;
  }
  std::vector<DatabaseValue> values;
  values.reserve(args.size());
  for (const StoreValue& v : args) values.push_back(converted(v));
  executeScript(db, sql.text(), values);
}

void StoreAccess::forEachRow(Database& db, const StoreSQL& sql, const std::vector<StoreValue>& args,
                             const std::function<void(const StoreRow&)>& body) {
  auto run = [&](platform::Statement& stmt) {
    // One row's storage serves every step; `body` sees each row during its call only.
    platform::Row values;
    StoreRow out;
    while (stmt.step()) {
      stmt.readRow(values);
      readCells(values, out);
      body(out);
    }
  };
  if (cachedSQL().count(sql.text()) != 0) {
    withCached(db, sql.text(), args, run);
    return;
  }
  std::unique_ptr<platform::Statement> stmt = db.prepare(sql.text());
  stmt->bind(arguments(args));
  run(*stmt);
}

std::optional<StoreRow> StoreAccess::fetchOne(Database& db, const StoreSQL& sql,
                                              const std::vector<StoreValue>& args) {
  std::optional<StoreRow> out;
  auto first = [&](platform::Statement& stmt) {
    if (stmt.step()) out = row(stmt.row());
  };
  if (cachedSQL().count(sql.text()) != 0) {
    withCached(db, sql.text(), args, first);
  } else {
    std::unique_ptr<platform::Statement> stmt = db.prepare(sql.text());
    stmt->bind(arguments(args));
    first(*stmt);
  }
  return out;
}

std::vector<StoreRow> StoreAccess::fetchAll(Database& db, const StoreSQL& sql,
                                            const std::vector<StoreValue>& args) {
  std::vector<StoreRow> out;
  forEachRow(db, sql, args, [&](const StoreRow& r) { out.push_back(r); });
  return out;
}

std::optional<MaskedText> StoreAccess::metaGet(Database& db, std::string_view key) {
  auto r =
      fetchOne(db, "SELECT value FROM meta WHERE key=?", {MaskedText::trusted(std::string(key))});
  if (!r || r->cells.empty()) return std::nullopt;
  if (const MaskedText* t = r->cells[0].textValue()) return *t;
  return std::nullopt;
}

void StoreAccess::metaSet(Database& db, std::string_view key, const MaskedText& value) {
  execute(db,
          "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
          "value=excluded.value\n WHERE value IS NOT excluded.value",
          {MaskedText::trusted(std::string(key)), value});
}

// ---- StoreRow, StoreIdentifier, DerivedTable

const StoreCell& StoreRow::cell(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return cells[i];
  }
  throw EngineStoreError::noSuchColumn(std::string(name));
}

std::optional<int64_t> StoreRow::int_(std::string_view name) const {
  const int64_t* v = cell(name).intValue();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}

std::optional<double> StoreRow::double_(std::string_view name) const {
  const double* v = cell(name).doubleValue();
  return v ? std::optional<double>(*v) : std::nullopt;
}

std::optional<double> StoreRow::number(std::string_view name) const { return cell(name).number(); }

std::optional<MaskedText> StoreRow::masked(std::string_view name) const {
  const MaskedText* t = cell(name).textValue();
  return t ? std::optional<MaskedText>(*t) : std::nullopt;
}

std::optional<std::string> StoreRow::string(std::string_view name) const {
  const MaskedText* t = cell(name).textValue();
  return t ? std::optional<std::string>(t->string()) : std::nullopt;
}

std::optional<MaskedJSON> StoreRow::json(std::string_view name) const {
  const MaskedText* t = cell(name).textValue();
  if (t == nullptr) return std::nullopt;
  std::optional<PyJSON> v = PyJSON::load(t->string(), std::nullopt);
  if (!v) return std::nullopt;
  return MaskedJSON::alreadyMasked(std::move(*v));
}

bool StoreRow::isNull(std::string_view name) const { return cell(name).isNull(); }

bool StoreIdentifier::isValid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

StoreIdentifier StoreIdentifier::validating(std::string name) {
  if (!isValid(name)) throw EngineStoreError::badIdentifier(std::move(name));
  return StoreIdentifier(std::move(name));
}

std::string_view derivedTableName(DerivedTable t) {
  return t == DerivedTable::clicks ? "clicks" : "journal";
}

std::optional<DerivedTable> derivedTable(std::string_view name) {
  if (name == "clicks") return DerivedTable::clicks;
  if (name == "journal") return DerivedTable::journal;
  return std::nullopt;
}

// ---- EngineReader, EngineWriter

std::vector<StoreRow> EngineReader::fetchAll(const StoreSQL& sql,
                                             const std::vector<StoreValue>& args) const {
  return StoreAccess::fetchAll(db_, sql, args);
}

std::optional<StoreRow> EngineReader::fetchOne(const StoreSQL& sql,
                                               const std::vector<StoreValue>& args) const {
  return StoreAccess::fetchOne(db_, sql, args);
}

void EngineReader::forEachRow(const StoreSQL& sql, const std::vector<StoreValue>& args,
                              const std::function<void(const StoreRow&)>& body) const {
  StoreAccess::forEachRow(db_, sql, args, body);
}

std::vector<StoreIdentifier> EngineReader::rawSources() const {
  std::vector<StoreIdentifier> out;
  for (const std::string& s : raw_.sources) out.push_back(StoreIdentifier::validating(s));
  return out;
}

std::optional<MaskedText> EngineReader::metaGet(std::string_view key,
                                                std::optional<MaskedText> fallback) const {
  std::optional<MaskedText> v = StoreAccess::metaGet(db_, key);
  return v ? v : fallback;
}

void EngineWriter::execute(const StoreSQL& sql, const std::vector<StoreValue>& args) const {
  StoreAccess::execute(db(), sql, args);
}

StoreIdentifier EngineWriter::rawTarget() const {
  return StoreIdentifier::validating(raw().target);
}

int64_t EngineWriter::insertRaw(const StoreIdentifier& table,
                                const std::vector<StoreIdentifier>& columns,
                                const std::vector<StoreValue>& values) const {
  // 1, 2. The raw key and its values.
  std::optional<std::vector<std::string>> key = StoreSchema::rawKey(table.name());
  if (!key || columns.empty() || columns.size() != values.size()) {
    throw EngineStoreError::badRawInsert(table.name());
  }
  std::vector<StoreValue> keyValues;
  for (const std::string& k : *key) {
    size_t j = 0;
    while (j < columns.size() && columns[j].name() != k) ++j;
    if (j == columns.size()) throw EngineStoreError::badRawInsert(table.name() + "." + k);
    keyValues.push_back(values[j]);
  }
  // 3, 4. The statement head.
  std::string placeholders, names;
  for (size_t i = 0; i < columns.size(); ++i) {
    placeholders += i ? ", ?" : "?";
    names += (i ? ", " : "") + columns[i].name();
  }
  std::string sql =
      "INSERT OR IGNORE INTO " + raw().target + "." + table.name() + "(" + names + ") ";
  std::vector<StoreValue> args = values;
  // 5-7. A guard per other attached month.
  std::vector<std::string> others;
  for (const std::string& s : raw().sources) {
    if (s != raw().target) others.push_back(s);
  }
  if (others.empty()) {
    sql += "VALUES(" + placeholders + ")";
  } else {
    sql += "SELECT " + placeholders + " WHERE ";
    std::string keyTest;
    for (size_t i = 0; i < key->size(); ++i) keyTest += (i ? " AND " : "") + (*key)[i] + "=?";
    for (size_t i = 0; i < others.size(); ++i) {
      StoreIdentifier::validating(others[i]);
      sql += (i ? " AND " : "") + std::string("NOT EXISTS (SELECT 1 FROM ") + others[i] + "." +
             table.name() + " WHERE " + keyTest + ")";
      args.insert(args.end(), keyValues.begin(), keyValues.end());
    }
  }
  // 8. Inserted or not.
  StoreAccess::execute(db(), StoreSQL::trusted(sql), args);
  return changes();
}

int64_t EngineWriter::updateRaw(const std::function<StoreSQL(const StoreIdentifier&)>& build,
                                const std::vector<StoreValue>& args) const {
  int64_t total = 0;
  for (const StoreIdentifier& source : rawSources()) {
    StoreAccess::execute(db(), build(source), args);
    total += changes();
  }
  return total;
}

void EngineWriter::setSnapshotThing(const StoreValue& sid, const StoreValue& tid) const {
  if (!raw().split) {
    execute("UPDATE snapshots SET thing_id=? WHERE id=?", {tid, sid});
  } else if (tid.isNull()) {
    execute("DELETE FROM main.snapshot_things WHERE snapshot_id=?", {sid});
  } else {
    execute(
        "INSERT INTO main.snapshot_things(snapshot_id, thing_id) VALUES(?, ?)\n"
        " ON CONFLICT(snapshot_id) DO UPDATE SET thing_id=excluded.thing_id",
        {sid, tid});
  }
}

void EngineWriter::markDerived(DerivedTable table, const StoreValue& runID,
                               const StoreValue& seq) const {
  if (raw().split) {
    execute("INSERT OR IGNORE INTO main.derived_rows(tbl, run_id, seq) VALUES(?, ?, ?)",
            {MaskedText::trusted(std::string(derivedTableName(table))), runID, seq});
  } else if (table == DerivedTable::clicks) {
    execute("UPDATE clicks SET derived=1 WHERE run_id=? AND seq=?", {runID, seq});
  } else {
    execute("UPDATE journal SET derived=1 WHERE run_id=? AND seq=?", {runID, seq});
  }
}

void EngineWriter::resetDerivedMarks() const {
  if (raw().split) {
    execute("DELETE FROM main.snapshot_things");
    execute("DELETE FROM main.derived_rows");
  } else {
    execute("UPDATE snapshots SET thing_id=NULL");
    execute("UPDATE clicks SET derived=0");
    execute("UPDATE journal SET derived=0");
  }
}

void EngineWriter::metaSet(std::string_view key, const MaskedText& value) const {
  StoreAccess::metaSet(db(), key, value);
}

bool EngineWriter::metaDelete(std::string_view key) const {
  execute("DELETE FROM meta WHERE key=?", {MaskedText::trusted(std::string(key))});
  return changes() > 0;
}

int64_t EngineWriter::lastInsertedRowID() const { return db().lastInsertedRowID(); }
int64_t EngineWriter::changes() const { return db().changesCount(); }

}  // namespace tavrel::engine

// ---- meta keys and the List Zuzud's tables

namespace tavrel::engine {

std::optional<MaskedText> EngineReader::metaGet(const MetaKey& key,
                                                std::optional<MaskedText> fallback) const {
  return metaGet(std::string_view(key.name()), std::move(fallback));
}

void EngineWriter::metaSet(const MetaKey& key, const MetaValue& value) const {
  StoreAccess::metaSet(db(), key.name(), value.storedText());
}

bool EngineWriter::metaDelete(const MetaKey& key) const {
  return metaDelete(std::string_view(key.name()));
}

std::optional<ZuzudItem> EngineReader::zuzudItem(int64_t taskID) const {
  return ZuzudSQL::item(db_, taskID);
}
std::optional<ZuzudItem> EngineReader::zuzudItem(const MaskedText& idemKey) const {
  return ZuzudSQL::item(db_, idemKey);
}
std::vector<ZuzudItem> EngineReader::zuzudItems(
    const std::optional<std::vector<ZuzudItemState>>& states) const {
  return ZuzudSQL::items(db_, states);
}
std::vector<ZuzudDecision> EngineReader::zuzudDecisions(double since, int64_t limit) const {
  return ZuzudSQL::decisions(db_, since, limit);
}
std::vector<ZuzudInboxEntry> EngineReader::pendingZuzudInbox(int64_t limit) const {
  return ZuzudSQL::pending(db_, limit);
}
std::optional<PlaybookRule> EngineReader::playbookRule(int64_t id) const {
  return ZuzudSQL::rule(db_, id);
}
std::vector<PlaybookRule> EngineReader::playbookRules(
    const std::optional<std::vector<PlaybookRuleState>>& states) const {
  return ZuzudSQL::rules(db_, states);
}
bool EngineReader::hasZuzudTombstone(const ZuzudTombstoneScope& scope,
                                     const MaskedText& key) const {
  return ZuzudSQL::hasTombstone(db_, scope, key);
}
std::vector<ZuzudTombstone> EngineReader::zuzudTombstones(
    const std::optional<ZuzudTombstoneScope>& scope) const {
  return ZuzudSQL::tombstones(db_, scope);
}
std::optional<MaskedText> EngineReader::zuzudDay() const { return ZuzudSQL::day(db_); }

ZuzudItemInsert EngineWriter::insertZuzudItem(const ZuzudItem& item) const {
  return ZuzudSQL::insertItem(db(), item);
}
ZuzudWrite<ZuzudItem> EngineWriter::updateZuzudItem(const ZuzudItem& item,
                                                    int64_t expectVersion) const {
  return ZuzudSQL::updateItem(db(), item, expectVersion);
}
bool EngineWriter::deleteZuzudItem(int64_t taskID) const {
  execute("DELETE FROM zuzud_items WHERE task_id=?", {taskID});
  return changes() > 0;
}
int64_t EngineWriter::appendZuzudDecision(const ZuzudDecision& decision) const {
  return ZuzudSQL::insert(db(), "zuzud_decisions", decision.bindings());
}
int64_t EngineWriter::enqueueZuzudInbox(const ZuzudInboxEntry& entry) const {
  return ZuzudSQL::insert(db(), "zuzud_inbox", entry.bindings());
}
std::vector<ZuzudInboxEntry> EngineWriter::claimZuzudInbox(int64_t wakeID, int64_t limit) const {
  return ZuzudSQL::claimInbox(db(), wakeID, limit);
}
int64_t EngineWriter::finishZuzudInbox(int64_t wakeID, double at) const {
  execute("UPDATE zuzud_inbox SET state=?, t_done=? WHERE wake_id=? AND state=?",
          {"done", at, wakeID, "claimed"});
  return changes();
}
int64_t EngineWriter::releaseZuzudInbox(int64_t wakeID) const {
  execute("UPDATE zuzud_inbox SET state=?, wake_id=NULL WHERE wake_id=? AND state=?",
          {"pending", wakeID, "claimed"});
  return changes();
}
int64_t EngineWriter::insertPlaybookRule(const PlaybookRule& rule) const {
  PlaybookRule copy = rule;
  copy.version = 1;
  return ZuzudSQL::insert(db(), "playbook_rules", copy.bindings());
}
ZuzudWrite<PlaybookRule> EngineWriter::updatePlaybookRule(const PlaybookRule& rule,
                                                          int64_t expectVersion) const {
  return ZuzudSQL::updateRule(db(), rule, expectVersion);
}
bool EngineWriter::deletePlaybookRule(int64_t id) const {
  execute("DELETE FROM playbook_rules WHERE id=?", {id});
  return changes() > 0;
}
bool EngineWriter::notePlaybookHit(int64_t id, double at) const {
  execute("UPDATE playbook_rules SET hits=COALESCE(hits, 0)+1, last_hit_t=? WHERE id=?", {at, id});
  return changes() > 0;
}
bool EngineWriter::putZuzudTombstone(const ZuzudTombstoneScope& scope, const MaskedText& key,
                                     double at, const std::optional<std::string>& by,
                                     std::optional<int64_t> saidID) const {
  return ZuzudSQL::putTombstone(db(), scope, key, at, by, saidID);
}
bool EngineWriter::removeZuzudTombstone(const ZuzudTombstoneScope& scope,
                                        const MaskedText& key) const {
  StoreValue s =
      scope.rawValue.empty() ? StoreValue() : StoreValue(MaskedText::trusted(scope.rawValue));
  execute("DELETE FROM zuzud_tombstones WHERE scope=? AND key=?", {s, key});
  return changes() > 0;
}
int64_t EngineWriter::removeZuzudTombstones(int64_t saidID) const {
  execute("DELETE FROM zuzud_tombstones WHERE said_id=?", {saidID});
  return changes();
}
std::map<std::string, int64_t> EngineWriter::eraseZuzudCopies(const ZuzudErasure& erasure) const {
  return ZuzudErase::run(db(), erasure);
}
bool EngineWriter::setZuzudDay(const std::string& day) const { return ZuzudSQL::setDay(db(), day); }

}  // namespace tavrel::engine
