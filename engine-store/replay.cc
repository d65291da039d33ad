// The replay copy: scratch tables, clamp views and the moves of the moment.
#include "engine-store/replay.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "engine-store/store_schema.h"
#include "engine-store/store_temp.h"
#include "platform/files.h"
#include "platform/record_statements.h"

namespace tavrel::engine {

namespace {

using platform::Database;

const char* kMoment = "(SELECT m FROM temp.replay_clamp)";

std::string withMoment(std::string text) {
  for (size_t at; (at = text.find("$m")) != std::string::npos;) text.replace(at, 2, kMoment);
  return text;
}

std::string judged(const std::string& c) {
  return "CASE WHEN t_judged > $m THEN NULL ELSE " + c + " END";
}

std::string capped(const std::string& c) {
  return "CASE WHEN " + c + " > $m THEN $m ELSE " + c + " END";
}

const std::vector<std::string>& scratchTables() {
  static const std::vector<std::string> t = {"meta",        "tasks",          "list_items",
                                             "list_events", "zuzud_items",    "zuzud_decisions",
                                             "zuzud_inbox", "playbook_rules", "zuzud_tombstones",
                                             "gh_items"};
  return t;
}

const std::vector<std::string>& ownMeta() {
  static const std::vector<std::string> k = {
      "zuzud_hw",  "zuzud_rn",        "zuzud_status",  "zuzud_brief", "zuzud_asks", "list_mode",
      "zuzud_day", "zuzud_prune_day", "zuzud_adopted", "list_rn",     "list_push"};
  return k;
}

struct ScratchTable {
  std::string name, create;
  std::vector<std::string> indexes;
};

// The current schema of the scratch tables, read from a private in-memory database migrated
// to the current version.
std::vector<ScratchTable> scratchSchema() {
  platform::DatabaseConfiguration c;
  c.busyTimeoutMs = 30000;
  c.foreignKeysEnabled = false;
  Database memory(":memory:", c);
  StoreSchema::memoryMigrator().migrate(memory);
  std::vector<ScratchTable> out;
  for (const std::string& name : scratchTables()) {
    auto sql =
        memory.fetchString("SELECT sql FROM sqlite_master WHERE type='table' AND name=?", {name});
    if (!sql) throw EngineStoreError::undeclaredTable(name);
    ScratchTable t{name, *sql, {}};
    for (const platform::Row& row : memory.fetchAll(
             "SELECT sql FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL "
             "ORDER BY name",
             {name})) {
      t.indexes.push_back(row.getString("sql"));
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::string> tempIndex(const std::string& text) {
  for (const char* prefix : {"CREATE UNIQUE INDEX ", "CREATE INDEX "}) {
    if (text.rfind(prefix, 0) == 0)
      return std::string(prefix) + "temp." + text.substr(std::strlen(prefix));
  }
  return std::nullopt;
}

std::string viewOf(const StoreReplay::Clamp& clamp, const std::vector<std::string>& columns) {
  std::vector<std::string> list;
  for (const std::string& c : columns) {
    auto it = std::find_if(clamp.rewrites.begin(), clamp.rewrites.end(),
                           [&](const auto& r) { return r.first == c; });
    list.push_back(it == clamp.rewrites.end()
                       ? platform::quoteIdentifier(c)
                       : withMoment(it->second) + " AS " + platform::quoteIdentifier(c));
  }
  std::vector<std::string> conditions;
  if (clamp.id) {
    conditions.push_back(platform::quoteIdentifier(*clamp.id) + " <= (SELECT " +
                         platform::quoteIdentifier(clamp.table) + " FROM temp.replay_clamp)");
  }
  conditions.push_back(withMoment(clamp.time) + " <= " + kMoment);
  if (clamp.filter) conditions.push_back(withMoment(*clamp.filter));
  std::string sql = "CREATE TEMP VIEW " + platform::quoteIdentifier(clamp.table) + " AS SELECT ";
  for (size_t i = 0; i < list.size(); ++i) sql += (i ? ", " : "") + list[i];
  sql += " FROM main." + platform::quoteIdentifier(clamp.table) + " WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : "") + conditions[i];
  return sql;
}

std::optional<double> numberReplay(const platform::DatabaseValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

}  // namespace

const std::vector<StoreReplay::Clamp>& StoreReplay::clamps() {
  static const std::vector<Clamp>* list = new std::vector<Clamp>{
      {"ob_candidates",
       "id",
       "t",
       std::nullopt,
       {{"verdict", judged("verdict")},
        {"kind", judged("kind")},
        {"band", judged("band")},
        {"p", judged("p")},
        {"reason", judged("reason")},
        {"obligation_id", judged("obligation_id")},
        {"decision_id", judged("decision_id")},
        {"t_judged", judged("t_judged")}}},
      {"obligations",
       "id",
       "COALESCE(opened_t, t_created, 0)",
       std::nullopt,
       {{"state", "CASE WHEN closed_t > $m THEN 'open' ELSE state END"},
        {"closed_t", "CASE WHEN closed_t > $m THEN NULL ELSE closed_t END"},
        {"closed_by", "CASE WHEN closed_t > $m THEN NULL ELSE closed_by END"},
        {"close_rule", "CASE WHEN closed_t > $m THEN NULL ELSE close_rule END"},
        {"reopened_t", "CASE WHEN reopened_t > $m THEN NULL ELSE reopened_t END"},
        {"kept_t", "CASE WHEN kept_t > $m THEN NULL ELSE kept_t END"},
        {"last_touch", capped("last_touch")},
        {"t_updated", capped("t_updated")}}},
      {"agent_asks",
       "id",
       "t",
       std::nullopt,
       {{"state", "CASE WHEN closed_t > $m THEN 'open' ELSE state END"},
        {"closed_t", "CASE WHEN closed_t > $m THEN NULL ELSE closed_t END"},
        {"close_rule", "CASE WHEN closed_t > $m THEN NULL ELSE close_rule END"},
        {"closed_by", "CASE WHEN closed_t > $m THEN NULL ELSE closed_by END"}}},
      {"agent_replies", "id", "t", std::nullopt, {}},
      {"agent_wrapups",
       std::nullopt,
       "t",
       std::nullopt,
       {{"verdict", judged("verdict")},
        {"p", judged("p")},
        {"decision_id", judged("decision_id")},
        {"rule", judged("rule")},
        {"t_judged", judged("t_judged")}}},
      {"observations", "id", "t", std::nullopt, {}},
      {"src_events",
       "id",
       "COALESCE(t_pulled, t_event, 0)",
       std::nullopt,
       {{"status",
         "CASE WHEN t_done > $m AND status IN ('done', 'error') THEN 'new' ELSE status END"},
        {"t_done", "CASE WHEN t_done > $m THEN NULL ELSE t_done END"}}},
      {"list_said",
       "id",
       "t",
       std::nullopt,
       {{"status", "CASE WHEN t_undone > $m AND status='undone' THEN 'applied' ELSE status END"},
        {"t_undone", "CASE WHEN t_undone > $m THEN NULL ELSE t_undone END"}}},
      {"things",
       "id",
       "COALESCE(first_seen, 0)",
       std::nullopt,
       {{"last_seen", capped("last_seen")}}},
      {"spans",
       "id",
       "t_start",
       std::nullopt,
       {{"t_end", capped("t_end")},
        {"dwell", "CASE WHEN t_end > $m THEN MAX(0, $m - t_start) ELSE dwell END"}}},
      {"episodes", "id", "t_start", "COALESCE(t_end, t_start) <= $m", {}},
      {"episode_tasks",
       std::nullopt,
       "COALESCE(t_start, 0)",
       "episode_id IN (SELECT id FROM temp.episodes)",
       {{"t_end", capped("t_end")}}},
      {"episode_spans", std::nullopt, "0", "episode_id IN (SELECT id FROM temp.episodes)", {}},
      {"list_scores", std::nullopt, "COALESCE(t, 0)", std::nullopt, {}},
  };
  return *list;
}

StoreReplay StoreReplay::setUp(StoreConnection& connection, const EngineReplayOptions& options) {
  // 1.
  if (!connection.options().readOnly || !connection.options().replay) {
    throw EngineStoreError::readOnly("a replay's scratch needs a read-only replay store");
  }
  StoreOwnedQueue& queue = connection.queue();
  // 2-4. Temporary objects in memory, rebuilt.
  queue.access([](Database& db) { db.execute("PRAGMA temp_store=MEMORY"); });
  connection.checkUsable();
  connection.refreshTemp();
  // 5, 6.
  const std::vector<ScratchTable> scratch = scratchSchema();
  StoreReplay replay;
  replay.options_ = options;
  replay.ingested_ = -std::numeric_limits<double>::infinity();
  replay.folder_ = connection.layout().path;
  queue.access([&](Database& db) {
    for (const platform::Row& row :
         db.fetchAll("SELECT name FROM main.sqlite_master WHERE type='table' ORDER BY name")) {
      std::string name = row.getString("name");
      replay.liveColumns_[name] = StoreTemp::columns(db, "main", name);
    }
    for (const ScratchTable& t : scratch) {
      if (t.create.rfind("CREATE TABLE ", 0) != 0) {
        throw EngineStoreError::badIdentifier(t.create.substr(0, 40));
      }
      db.execute("CREATE TEMP TABLE " + t.create.substr(13));
      for (const std::string& index : t.indexes) {
        if (auto statement = tempIndex(index)) db.execute(*statement);
      }
    }
    std::string create = "CREATE TEMP TABLE replay_clamp(m REAL", update, sep;
    for (const Clamp& c : clamps()) {
      if (!c.id) continue;
      create += ", " + platform::quoteIdentifier(c.table) + " INT";
      update += sep + platform::quoteIdentifier(c.table) + "=0";
      sep = ", ";
    }
    db.execute(create + ")");
    db.execute("INSERT INTO temp.replay_clamp(m) VALUES(-1e300)");
    db.execute("UPDATE temp.replay_clamp SET " + update);
    for (const Clamp& c : clamps()) {
      if (replay.live(c.table)) db.execute(viewOf(c, replay.liveColumns_[c.table]));
    }
    std::string marks;
    platform::StatementArguments keys;
    for (size_t i = 0; i < ownMeta().size(); ++i) {
      marks += i ? ", ?" : "?";
      keys.append(ownMeta()[i]);
    }
    db.execute(
        "INSERT INTO temp.meta(key, value) SELECT key, value FROM main.meta WHERE key NOT IN (" +
            marks + ")",
        keys);
    db.execute(
        "INSERT INTO temp.tasks(id, key, name, state, provenance, t_created, t_updated) "
        "VALUES(?, 'replay:base', 'replay', 'replay', 'replay', 0, 0)",
        {options.taskIDBase - 1});
    db.clearSchemaCache();
  });
  return replay;
}

int64_t StoreReplay::prefix(Database& db, const Clamp& clamp, double moment) const {
  const std::string table = "main." + platform::quoteIdentifier(clamp.table),
                    id = platform::quoteIdentifier(*clamp.id), time = clamp.time;
  auto max = [&](double bound) {
    return db
        .fetchInt64("SELECT MAX(" + id + ") FROM " + table + " WHERE " + time + " <= ?", {bound})
        .value_or(0);
  };
  const int64_t a = max(moment), b = max(moment - options_.lag);
  std::optional<int64_t> c =
      db.fetchInt64("SELECT MIN(" + id + ") FROM " + table + " WHERE " + time + " > ?", {moment});
  const int64_t d = c ? *c - 1 : a;
  return std::max<int64_t>(0, std::min(a, std::max(d, b)));
}

void StoreReplay::refreshGitHub(Database& db) const {
  if (!live("gh_items")) return;
  std::vector<std::string> scratch = StoreTemp::columns(db, "temp", "gh_items");
  static const std::map<std::string, std::string> rewrites = {
      {"state", "CASE WHEN closed_at > $m THEN 'open' ELSE state END"},
      {"closed_at", "CASE WHEN closed_at > $m THEN NULL ELSE closed_at END"},
      {"updated_at", capped("updated_at")},
      {"t_seen", capped("t_seen")},
      {"t_checked", capped("t_checked")}};
  std::string names, selected;
  for (const std::string& c : liveColumns_.at("gh_items")) {
    if (std::find(scratch.begin(), scratch.end(), c) == scratch.end()) continue;
    names += ", " + platform::quoteIdentifier(c);
    auto it = rewrites.find(c);
    selected +=
        ", " + (it == rewrites.end() ? platform::quoteIdentifier(c) : withMoment(it->second));
  }
  if (names.empty()) return;
  db.execute("DELETE FROM temp.gh_items");
  db.execute("INSERT INTO temp.gh_items(rowid" + names + ") SELECT rowid" + selected +
             " FROM main.gh_items WHERE COALESCE(t_first_seen, created_at, 0) <= " + kMoment);
}

void StoreReplay::ingest(Database& db, double moment) {
  const double prev = ingested_;
  if (live("tasks")) {
    std::vector<std::string> scratch = StoreTemp::columns(db, "temp", "tasks");
    std::string names, selected, sep;
    for (const std::string& c : liveColumns_.at("tasks")) {
      if (std::find(scratch.begin(), scratch.end(), c) == scratch.end()) continue;
      names += sep + platform::quoteIdentifier(c);
      selected += sep + ((c == "t_last" || c == "t_updated") ? withMoment(capped(c))
                                                             : platform::quoteIdentifier(c));
      sep = ", ";
    }
    db.execute("INSERT OR IGNORE INTO temp.tasks(" + names + ") SELECT " + selected +
                   " FROM main.tasks WHERE id < ? AND COALESCE(t_created, t_first, 0) > ? AND "
                   "COALESCE(t_created, t_first, 0) <= ?",
               {options_.taskIDBase - 1, prev, moment});
  }
  if (live("list_events")) {
    db.execute(
        "INSERT INTO temp.list_events(t, kind, task_id, data) SELECT t, kind, task_id, data "
        "FROM main.list_events WHERE kind IN ('said', 'said_undo') AND t > ? AND t <= ? "
        "ORDER BY t, id",
        {prev, moment});
  }
  if (live("zuzud_inbox")) {
    db.execute(
        "INSERT OR IGNORE INTO temp.zuzud_inbox(id, t, kind, client, session, ref, priority, "
        "payload, state) SELECT id, t, kind, client, session, ref, priority, payload, "
        "'pending' FROM main.zuzud_inbox WHERE t > ? AND t <= ? ORDER BY id",
        {prev, moment});
  }
  if (live("playbook_rules")) {
    db.execute(
        "INSERT INTO temp.playbook_rules(origin, state, effect, text, scope, evidence, "
        "confidence, hits, said_id, version, t_created, t_updated) SELECT origin, 'active', "
        "effect, text, scope, evidence, confidence, 0, said_id, 1, t_created, t_created "
        "FROM main.playbook_rules WHERE origin='user' AND t_created > ? AND t_created <= ? "
        "ORDER BY t_created, id",
        {prev, moment});
  }
  if (live("zuzud_tombstones")) {
    db.execute(
        "INSERT OR IGNORE INTO temp.zuzud_tombstones(scope, key, t, by, said_id) SELECT "
        "scope, key, t, by, said_id FROM main.zuzud_tombstones WHERE t > ? AND t <= ? "
        "ORDER BY t, id",
        {prev, moment});
  }
  ingested_ = moment;
}

EngineReplayClamp StoreReplay::move(Database& db, double moment) {
  // 1.
  if (clamp_ && moment < clamp_->moment) {
    throw EngineStoreError::readOnly("a replay's moment never goes back");
  }
  // 2, 3.
  EngineReplayClamp next{moment, {}};
  std::string update = "UPDATE temp.replay_clamp SET m=?";
  platform::StatementArguments args{moment};
  for (const Clamp& c : clamps()) {
    if (!c.id) continue;
    int64_t bound = live(c.table) ? prefix(db, c, moment) : 0;
    next.ids[c.table] = bound;
    update += ", " + platform::quoteIdentifier(c.table) + "=?";
    args.append(bound);
  }
  db.execute(update, args);
  // 4, 5.
  refreshGitHub(db);
  ingest(db, moment);
  clamp_ = next;
  return next;
}

std::vector<double> StoreReplay::signalTimes(Database& db, double from, double to) const {
  struct Spec {
    const char* table;
    const char* time;
    const char* filter;
  };
  static const Spec specs[] = {
      {"ob_candidates", "t", nullptr},
      {"obligations", "COALESCE(opened_t, t_created, 0)", nullptr},
      {"obligations", "closed_t", nullptr},
      {"agent_asks", "t", nullptr},
      {"agent_asks", "closed_t", nullptr},
      {"agent_replies", "t", nullptr},
      {"observations", "t",
       "((verb='said' AND source='agent_session') OR (verb='acted' AND substr(ref, 1, "
       "5)='sent:'))"},
      {"src_events", "COALESCE(t_pulled, t_event, 0)", nullptr},
      {"list_said", "t", nullptr},
      {"list_said", "t_undone", nullptr},
      {"episodes", "COALESCE(t_end, t_start)", nullptr},
      {"spans", "t_start", nullptr},
      {"gh_items", "closed_at", nullptr},
      {"zuzud_inbox", "t", nullptr},
      {"playbook_rules", "t_created", "origin='user'"},
      {"zuzud_tombstones", "t", nullptr},
  };
  std::set<double> times;
  for (const Spec& s : specs) {
    if (!live(s.table)) continue;
    std::string t = s.time;
    std::string sql = "SELECT DISTINCT " + t + " AS t FROM main." +
                      platform::quoteIdentifier(s.table) + " WHERE " + t + " > ? AND " + t +
                      " <= ?";
    if (s.filter) sql += std::string(" AND ") + s.filter;
    for (const platform::Row& row : db.fetchAll(sql, {from, to})) {
      if (auto v = numberReplay(row.value(size_t{0}))) times.insert(*v);
    }
  }
  return std::vector<double>(times.begin(), times.end());
}

void StoreReplay::save(StoreConnection& connection, const std::string& path) const {
  // The target must be a new or regular file outside the engine folder, reached without a
  // symbolic link; anything else could be a store file or a folder the save would destroy.
  const std::string canonical = platform::canonicalPath(path);
  const std::string folder = platform::canonicalPath(folder_) + "/";
  struct stat st {};
  if (canonical.rfind(folder, 0) == 0) throw EngineStoreError::cannotCreate(path);
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw EngineStoreError::cannotCreate(path);
  }
  // 1. What the scratch holds.
  struct Saved {
    std::string create, table;
    std::vector<std::string> columns;
    std::vector<platform::Row> rows;
  };
  std::vector<Saved> saved;
  connection.checkUsable();
  connection.queue().read([&](Database& db) {
    static const std::vector<std::pair<std::string, std::string>> tables = {
        {"zuzud_items", ""},
        {"zuzud_decisions", ""},
        {"zuzud_inbox", ""},
        {"playbook_rules", ""},
        {"zuzud_tombstones", ""},
        {"tasks", "id >= ?"},
        {"list_events", "kind = 'zuzud'"},
        {"meta", "key = 'list_mode' OR substr(key, 1, 6) = 'zuzud_'"}};
    for (const auto& [table, condition] : tables) {
      auto create = db.fetchString(
          "SELECT sql FROM temp.sqlite_master WHERE type='table' AND name=?", {table});
      if (!create) continue;
      Saved s{*create, table, StoreTemp::columns(db, "temp", table), {}};
      std::string sql = "SELECT * FROM temp." + platform::quoteIdentifier(table);
      platform::StatementArguments args;
      if (!condition.empty()) sql += " WHERE " + condition;
      if (table == "tasks") args.append(options_.taskIDBase);
      s.rows = db.fetchAll(sql, args);
      saved.push_back(std::move(s));
    }
  });
  // 2, 3. A temporary file beside the target, renamed over it only after the write.
  std::string temp = platform::parentDirectory(canonical) + "/.scratch-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EngineStoreError::cannotCreate(path);
  ::fchmod(fd, 0600);
  ::close(fd);
  try {
    platform::DatabaseConfiguration c;
    c.busyTimeoutMs = 30000;
    c.foreignKeysEnabled = false;
    c.prepareDatabase.push_back([](Database& db) {
      db.execute("PRAGMA secure_delete=ON");
      db.execute("PRAGMA synchronous=NORMAL");
    });
    Database out(temp, c);
    out.inTransaction([&] {
      for (const Saved& s : saved) {
        out.execute(s.create);
        std::string names, marks;
        for (size_t i = 0; i < s.columns.size(); ++i) {
          names += (i ? ", " : "") + platform::quoteIdentifier(s.columns[i]);
          marks += i ? ", ?" : "?";
        }
        auto insert = out.prepare("INSERT INTO " + platform::quoteIdentifier(s.table) + "(" +
                                  names + ") VALUES(" + marks + ")");
        for (const platform::Row& row : s.rows) {
          std::vector<platform::DatabaseValue> values;
          for (size_t i = 0; i < row.size(); ++i) values.push_back(row.value(i));
          insert->bind(platform::StatementArguments(std::move(values)));
          insert->run();
        }
      }
    });
    out.close();
    if (::rename(temp.c_str(), canonical.c_str()) != 0) {
      throw platform::FileError(path, std::strerror(errno));
    }
    platform::syncDirectory(platform::parentDirectory(canonical));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace tavrel::engine
