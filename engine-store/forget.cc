// Forgetting a term, step by step as forget.h describes.
#include "engine-store/forget.h"

#include <map>

#include "engine-core/py_json.h"
#include "engine-store/store_schema.h"
#include "engine-store/store_temp.h"
#include "engine-store/tombstones.h"
#include "platform/record_statements.h"

namespace tavrel::engine {

namespace {

using platform::Database;

std::string held(const std::vector<std::pair<std::string, ContentKind>>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    out += (i ? " OR " : "") + std::string("tavrel_forget_hit(") +
           platform::quoteIdentifier(columns[i].first) + ", " +
           std::to_string(static_cast<int>(columns[i].second)) + ")";
  }
  return out;
}

bool hasTable(Database& db, const std::string& schema, const std::string& name) {
  return db
      .fetchOne("SELECT 1 FROM " + schema + ".sqlite_master WHERE type='table' AND name=?", {name})
      .has_value();
}

void purge(Database& db, const StoreForget::Target& target, const std::string& blocks,
           std::map<std::string, int64_t>& deleted, std::map<std::string, int64_t>& blanked) {
  const std::string& s = target.schema;
  // 1, 2. The ordinary tables to visit.
  std::vector<std::pair<std::string, std::string>> catalogue;
  for (const platform::Row& row : db.fetchAll("SELECT name, sql FROM " + s +
                                              ".sqlite_master WHERE type='table' ORDER BY name")) {
    auto name = row.getOptionalString("name");
    if (!name) continue;
    catalogue.push_back({*name, row.getOptionalString("sql").value_or("")});
  }
  std::vector<std::string> virtuals;
  for (const auto& [name, sql] : catalogue) {
    std::string upper = sql.substr(0, 20);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "CREATE VIRTUAL TABLE") virtuals.push_back(name);
  }
  std::vector<std::string> visit;
  for (const auto& [name, sql] : catalogue) {
    if (name == platform::DatabaseMigrator::kRecordTable || name.rfind("sqlite_", 0) == 0 ||
        name.rfind("blocks_fts", 0) == 0 || name == "tombstones" ||
        std::find(virtuals.begin(), virtuals.end(), name) != virtuals.end()) {
      continue;
    }
    bool shadow = false;
    for (const std::string& v : virtuals) shadow = shadow || name.rfind(v + "_", 0) == 0;
    if (!shadow) visit.push_back(name);
  }
  auto visiting = [&](const char* t) {
    return std::find(visit.begin(), visit.end(), t) != visit.end();
  };
  // 3, 4. Rows that point at forgotten blocks, in any file.
  for (const char* table : {"snapshot_blocks", "block_marks"}) {
    if (!visiting(table)) continue;
    db.execute(
        "DELETE FROM " + s + "." + table + " WHERE block_id IN (SELECT value FROM json_each(?))",
        {blocks});
    deleted[target.file + "/" + table] += db.changesCount();
  }
  // 5. Every declared table.
  for (const std::string& table : visit) {
    const StoreSchema::Columns* declared = StoreSchema::columns(table);
    if (declared == nullptr) throw EngineStoreError::undeclaredTable(table);
    std::vector<std::string> present = StoreTemp::columns(db, s, table);
    auto content = declared->content(std::set<std::string>(present.begin(), present.end()));
    if (content.empty()) continue;
    const std::string q = s + "." + platform::quoteIdentifier(table);
    const std::string place = target.file + "/" + table;
    if (table == "blocks" || table == "decisions") {
      db.execute("DELETE FROM " + q + " WHERE " + held(content));
      deleted[place] += db.changesCount();
      continue;
    }
    std::set<std::string> keys = StoreTemp::keyColumns(db, s, table);
    std::vector<std::pair<std::string, ContentKind>> keyContent;
    for (const auto& entry : content) {
      if (keys.count(entry.first)) keyContent.push_back(entry);
    }
    const std::string guard = StoreSchema::contentRowGuard(table, "");
    if (!keyContent.empty()) {
      db.execute("DELETE FROM " + q + " WHERE (" + held(keyContent) + ")" + guard);
      deleted[place] += db.changesCount();
    }
    for (const auto& [column, kind] : content) {
      if (keys.count(column)) continue;
      const std::string c = platform::quoteIdentifier(column),
                        k = std::to_string(static_cast<int>(kind));
      db.execute("UPDATE " + q + " SET " + c + "=tavrel_forget_scrub(" + c + ", " + k +
                 ") WHERE tavrel_forget_hit(" + c + ", " + k + ")" + guard);
      blanked[place + "." + column] += db.changesCount();
    }
  }
}

std::vector<ForgetReport::Count> counted(const std::map<std::string, int64_t>& counts) {
  std::vector<ForgetReport::Count> out;
  for (const auto& [place, n] : counts) {
    if (n >= 1) out.push_back({place, n});
  }
  return out;
}

}  // namespace

std::vector<StoreForget::Target> StoreForget::targets(StoreConnection& connection) {
  std::vector<Target> out;
  if (connection.layout().kind != EngineStoreLayout::Kind::split) {
    for (const auto& [schema, file] : connection.attachedFiles())
      out.push_back({schema, file, {}, true});
    return out;
  }
  std::map<std::string, std::string> attached;
  for (const auto& [schema, file] : connection.attachedFiles()) attached[file] = schema;
  for (const std::string& month : connection.rawMonthsOnDisk()) {
    const std::string file = "raw/raw-" + month + ".db";
    auto it = attached.find(file);
    if (it != attached.end()) {
      out.push_back({it->second, file, {}, true});
    } else {
      out.push_back({"rawforget", file, connection.layout().path + "/" + file, true});
    }
  }
  out.push_back({"main", "memory.db", {}, false});
  return out;
}

ForgetReport StoreForget::run(StoreConnection& connection, const std::string& term) {
  // 1, 2. The term's forms and hashes.
  const PyStr stripped = PyStr(term).strip();
  if (stripped.len() < 3) throw EngineStoreError::forgetTermTooShort();
  const PyStr folded = stripped.casefold();
  std::string quotedJSON = PyJSON(stripped.string()).jdump();
  const PyStr escaped = PyStr(quotedJSON.substr(1, quotedJSON.size() - 2)).casefold();
  std::vector<PyStr> needles = {folded};
  if (escaped != folded) needles.push_back(escaped);
  const ForgetScrub::Functions functions{"tavrel_forget", std::make_shared<TermMatcher>(needles)};
  const std::string& key = connection.hashKey();
  const std::string hash = tombstoneHash(folded.string(), key);
  const double t = connection.clock().now();
  // 3.
  const std::vector<Target> work = targets(connection);

  std::map<std::string, int64_t> deleted, blanked;
  std::vector<std::string> files;
  size_t next = 0;  // the first target not yet cleaned
  std::exception_ptr failure;
  bool cleanupFailed = false;
  bool tombstonesWritten = false;
  // 4. The pass, on the connection outside any transaction.
  try {
    connection.queue().writeWithoutTransaction([&](Database& db) {
      db.clearSchemaCache();
      functions.registerIn(db, false);
      functions.registerIn(db, true);
      std::exception_ptr error;
      try {
        // 2. The tombstone triggers go for the length of the pass.
        std::vector<std::string> triggers;
        for (const platform::Row& row :
             db.fetchAll("SELECT name FROM temp.sqlite_master WHERE type='trigger'")) {
          std::string name = row.getString("name");
          if (name.rfind("tavrel_tomb_", 0) == 0) triggers.push_back(name);
        }
        for (const std::string& name : triggers) {
          db.execute("DROP TRIGGER IF EXISTS temp." + platform::quoteIdentifier(name));
        }
        db.clearSchemaCache();
        // 3. The tombstones, committed before any content is touched.
        db.inTransaction([&] {
          db.execute("INSERT OR IGNORE INTO main.tombstones(hash, n, t) VALUES(?, ?, ?)",
                     {hash, folded.len(), t});
          if (escaped != folded) {
            db.execute("INSERT OR IGNORE INTO main.tombstones(hash, n, t) VALUES(?, ?, ?)",
                       {tombstoneHash(escaped.string(), key), escaped.len(), t});
          }
        });
        tombstonesWritten = true;
        // 4, 5. The forgotten blocks of every raw file.
        auto attachTarget = [&](const Target& target) {
          if (target.path) StoreConnection::attach(db, *target.path, target.schema);
        };
        auto detachTarget = [&](const Target& target) {
          if (!target.path) return;
          try {
            db.execute("DETACH DATABASE " + target.schema);
            db.clearSchemaCache();
          } catch (...) {
          }
        };
        PyJSON::Array blockIDs;
        for (const Target& target : work) {
          if (!target.raw) continue;
          attachTarget(target);
          try {
            for (const platform::Row& row : db.fetchAll("SELECT block_id FROM " + target.schema +
                                                        ".blocks WHERE tavrel_forget_hit(\"text\", "
                                                        "0) OR tavrel_forget_hit(\"label\", 0) "
                                                        "ORDER BY block_id")) {
              if (const auto* id = std::get_if<std::string>(&row.value(size_t{0})))
                blockIDs.push_back(*id);
            }
          } catch (...) {
            detachTarget(target);
            throw;
          }
          detachTarget(target);
        }
        const std::string blocks = PyJSON(std::move(blockIDs)).jdump();
        // 6. Each file: purge, optimise, checkpoint.
        for (; next < work.size(); ++next) {
          const Target& target = work[next];
          attachTarget(target);
          try {
            db.inTransaction([&] { purge(db, target, blocks, deleted, blanked); });
            if (hasTable(db, target.schema, "blocks_fts")) {
              db.execute("INSERT INTO " + target.schema +
                         ".blocks_fts(blocks_fts) VALUES('optimize')");
            }
            auto row = db.fetchOne("PRAGMA " + target.schema + ".wal_checkpoint(TRUNCATE)");
            if (row && row->getOptionalInt64(size_t{0}).value_or(0) != 0) {
              throw EngineStoreError::checkpointBusy(target.schema, target.file);
            }
          } catch (...) {
            detachTarget(target);
            throw;
          }
          detachTarget(target);
          files.push_back(target.file);
        }
      } catch (...) {
        error = std::current_exception();
      }
      // 7. The functions go on every path; a removal failure replaces the error.
      try {
        functions.remove(db);
      } catch (const ForgetScrub::CleanupFailure&) {
        cleanupFailed = true;
        throw;
      }
      if (error) std::rethrow_exception(error);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // 8. Functions that cannot be removed make the connection unusable.
  if (cleanupFailed) {
    connection.invalidate();
    throw StoreConnectionFailure();
  }
  if (failure) {
    // 5. Reload the tombstones unless the connection is gone, then report what is left.
    if (!connection.isInvalidated()) {
      try {
        connection.refreshTombstones();
      } catch (...) {
      }
    }
    std::vector<std::string> uncleaned;
    for (size_t i = next; i < work.size(); ++i) uncleaned.push_back(work[i].file);
    // Before the tombstones nothing was done; afterwards the files left are named.
    if (!tombstonesWritten || uncleaned.empty()) std::rethrow_exception(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const Error& e) {
      throw ForgetIncomplete(e.description(), uncleaned);
    }
  }
  // 6, 7.
  if (connection.isInvalidated()) throw StoreConnectionFailure();
  connection.queue().assertUsable();
  connection.refreshTombstones();
  // 8.
  return ForgetReport{hash, counted(deleted), counted(blanked), files};
}

}  // namespace tavrel::engine
