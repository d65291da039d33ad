#include "store/work/work_items.h"

#include "platform/civil_days.h"
#include "platform/like_pattern.h"
#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr const char* kOpenStates = "('queued', 'doing', 'waiting')";

// Decodes each row as it is stepped, so a long list never holds its rows twice.
std::vector<WorkItemRecord> items(TavrelStore& store, const std::string& sql,
                                  const StatementArguments& arguments) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<WorkItemRecord> out;
    db.forEachRow(sql, arguments, [&](const platform::Statement& st) {
      out.push_back(WorkItemRecord::fromRow(st.row()));
    });
    return out;
  });
}

}  // namespace

// ---- Upsert --------------------------------------------------------------------------------

WorkUpsert upsertWorkItem(Database& db, const WorkItemRecord& record) {
  std::optional<int64_t> existing =
      db.fetchInt64("SELECT id FROM work_items WHERE key = ?", {record.key});
  if (!existing) {
    WorkItemRecord row = record;
    row.id.reset();
    platform::insertRecord(db, row);
    return {*row.id, true};
  }
  db.execute(
      "UPDATE work_items SET priority = ?,\n"
      "  title = CASE WHEN title_edited = 0 THEN ? ELSE title END,\n"
      "  due_at = COALESCE(due_at, ?), due_precision = COALESCE(due_precision, ?),\n"
      "  source_id = COALESCE(source_id, ?), external_id = COALESCE(external_id, ?),\n"
      "  counterpart_entity_id = COALESCE(counterpart_entity_id, ?),\n"
      "  updated_at = ?\n"
      "WHERE id = ?",
      {record.priority, record.title, platform::dbValue(record.dueAt),
       platform::dbValue(record.duePrecision), platform::dbValue(record.sourceID),
       platform::dbValue(record.externalID), platform::dbValue(record.counterpartEntityID),
       record.updatedAt, *existing});
  return {*existing, false};
}

WorkUpsert upsertWorkItem(TavrelStore& store, const WorkItemRecord& record) {
  return store.dbQueue().write([&](Database& db) { return upsertWorkItem(db, record); });
}

std::vector<WorkUpsert> upsertWorkItems(TavrelStore& store,
                                        const std::vector<WorkItemRecord>& records) {
  return store.dbQueue().write([&](Database& db) {
    std::vector<WorkUpsert> out;
    out.reserve(records.size());
    for (const WorkItemRecord& r : records) out.push_back(upsertWorkItem(db, r));
    return out;
  });
}

void fillWorkDueGap(Database& db, int64_t id, const WorkItemRecord& from) {
  if (!from.dueAt) return;
  db.execute(
      "UPDATE work_items SET due_at = COALESCE(due_at, ?), "
      "due_precision = COALESCE(due_precision, ?), updated_at = ? WHERE id = ?",
      {*from.dueAt, platform::dbValue(from.duePrecision), from.updatedAt, id});
}

// ---- Reads ---------------------------------------------------------------------------------

std::vector<WorkItemRecord> workItems(TavrelStore& store, const WorkQuery& query) {
  std::string sql = "SELECT * FROM work_items WHERE ";
  StatementArguments arguments;
  if (query.states && !query.states->empty()) {
    sql += "state IN (";
    for (size_t i = 0; i < query.states->size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
      arguments.append(std::string(enumText((*query.states)[i])));
    }
    sql += ")";
  } else {
    sql += "state <> ?";
    arguments.append(std::string("archived"));
  }
  if (query.scheduledFor) {
    sql += " AND scheduled_for = ?";
    arguments.append(*query.scheduledFor);
  }
  if (query.awakeAt) {
    sql += " AND (snoozed_until IS NULL OR snoozed_until <= ?)";
    arguments.append(*query.awakeAt);
  }
  sql +=
      "\nORDER BY person_rank IS NULL, person_rank, priority DESC, created_at DESC, id DESC "
      "LIMIT ?";
  arguments.append(query.limit);
  return items(store, sql, arguments);
}

std::vector<WorkItemRecord> workItemsForDay(TavrelStore& store, const std::string& day,
                                            int64_t endOfDay, std::optional<int64_t> awakeAt,
                                            std::optional<int64_t> limit) {
  std::string sql = std::string("SELECT * FROM work_items WHERE state IN ") + kOpenStates +
                    " AND (scheduled_for = ?1 OR (due_at IS NOT NULL AND due_at <= ?2))";
  StatementArguments arguments{day, endOfDay};
  if (awakeAt) {
    sql += " AND (snoozed_until IS NULL OR snoozed_until <= ?3)";
    arguments.append(*awakeAt);
  }
  // The first key is three-valued: ranked items of the day (1), then (0), then items with a
  // rank but no planned day (NULL), which sort last in descending order.
  sql +=
      "\nORDER BY (scheduled_for = ?1 AND day_rank IS NOT NULL) DESC, day_rank,\n"
      "  due_at IS NULL, due_at, priority DESC, id";
  if (limit) {
    sql += "\nLIMIT ?4";
    if (!awakeAt) arguments.append(platform::DatabaseValue());
    arguments.append(*limit);
  }
  return items(store, sql, arguments);
}

std::optional<WorkItemRecord> workItem(Database& db, int64_t id) {
  return platform::fetchRecord<WorkItemRecord>(db, "SELECT * FROM work_items WHERE id = ?", {id});
}

std::optional<WorkItemRecord> workItem(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) { return workItem(db, id); });
}

std::optional<WorkItemRecord> workItemByKey(TavrelStore& store, const std::string& key) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<WorkItemRecord>(db, "SELECT * FROM work_items WHERE key = ?",
                                                 {key});
  });
}

std::vector<WorkItemRecord> openWorkItems(TavrelStore& store, const std::string& keyPrefix) {
  return items(store,
               std::string("SELECT * FROM work_items WHERE state IN ") + kOpenStates +
                   " AND key LIKE ? ESCAPE '\\' ORDER BY id",
               {platform::likePrefixPattern(keyPrefix)});
}

std::set<std::string> workItemKeys(TavrelStore& store, WorkSourceKind sourceKind) {
  const std::string kind(enumText(sourceKind));
  return store.dbQueue().read([&](Database& db) {
    std::set<std::string> keys;
    for (const platform::Row& row :
         db.fetchAll("SELECT key FROM work_items WHERE source_kind = ?1 "
                     "UNION SELECT key FROM work_item_keys WHERE source = ?1",
                     {kind})) {
      keys.insert(row.getString(size_t{0}));
    }
    return keys;
  });
}

std::map<WorkState, int64_t> workItemCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::map<WorkState, int64_t> counts;
    for (const platform::Row& row :
         db.fetchAll("SELECT state, COUNT(*) AS n FROM work_items GROUP BY state")) {
      std::optional<std::string> state = row.getOptionalString("state");
      if (std::optional<WorkState> s = state ? parseWorkState(*state) : std::nullopt) {
        counts[*s] = row.getInt64("n");
      }
    }
    return counts;
  });
}

std::vector<FinishedWork> finishedWork(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<FinishedWork> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT title, COALESCE(started_at, done_at) AS at FROM work_items "
                     "WHERE state = 'done' AND done_at >= ?",
                     {since})) {
      out.push_back({row.getString("title"), row.getInt64("at")});
    }
    return out;
  });
}

std::vector<OpenWorkTitle> openWorkTitles(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<OpenWorkTitle> out;
    for (const platform::Row& row :
         db.fetchAll(std::string("SELECT id, title, part_of_day FROM work_items WHERE state IN ") +
                     kOpenStates)) {
      std::optional<std::string> part = row.getOptionalString("part_of_day");
      out.push_back({row.getInt64("id"), row.getString("title"),
                     part ? parseWorkPartOfDay(*part) : std::nullopt});
    }
    return out;
  });
}

// ---- Schedule and orderings ----------------------------------------------------------------

void scheduleWorkItem(Database& db, int64_t id, const std::optional<std::string>& day, int64_t at) {
  db.execute("UPDATE work_items SET scheduled_for = ?, updated_at = ?, touched_at = ? WHERE id = ?",
             {platform::dbValue(day), at, at, id});
}

void scheduleWorkItem(TavrelStore& store, int64_t id, const std::optional<std::string>& day,
                      int64_t at) {
  store.dbQueue().write([&](Database& db) { scheduleWorkItem(db, id, day, at); });
}

void setWorkPersonOrder(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  store.dbQueue().write([&](Database& db) {
    for (size_t i = 0; i < ids.size(); ++i) {
      db.execute("UPDATE work_items SET person_rank = ? WHERE id = ?",
                 {static_cast<int64_t>(i), ids[i]});
    }
  });
}

void putWorkItemFirst(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    const int64_t first =
        db.fetchInt64(std::string("SELECT MIN(person_rank) FROM work_items WHERE state IN ") +
                          kOpenStates + " AND id <> ? AND person_rank IS NOT NULL",
                      {id})
            .value_or(0);
    db.execute("UPDATE work_items SET person_rank = ? WHERE id = ?", {first - 1, id});
  });
}

void setWorkPriority(TavrelStore& store, int64_t id, double priority, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE work_items SET priority = ?, updated_at = ? WHERE id = ?",
               {priority, at, id});
  });
}

void addWorkDwell(TavrelStore& store, int64_t id, int64_t ms, int64_t at) {
  if (ms < 1) return;
  // The sum stops at the largest 64-bit integer: past it SQLite would store a REAL, which no
  // read of the item decodes.
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_items SET dwell_ms = CASE WHEN dwell_ms > 9223372036854775807 - ?1\n"
        "  THEN 9223372036854775807 ELSE dwell_ms + ?1 END, updated_at = ?2 WHERE id = ?3",
        {ms, at, id});
  });
}

int64_t setPartOfDay(TavrelStore& store, const std::map<int64_t, WorkPartOfDay>& parts) {
  return store.dbQueue().write([&](Database& db) {
    int64_t changed = 0;
    for (const auto& [id, part] : parts) {
      db.execute("UPDATE work_items SET part_of_day = ?1 WHERE id = ?2 AND part_of_day IS NOT ?1",
                 {std::string(enumText(part)), id});
      changed += db.changesCount();
    }
    return changed;
  });
}

const std::string& liveRankSQL() {
  static const std::string sql =
      "(CASE WHEN work_items.due_at IS NULL THEN 0.0\n"
      "      WHEN work_items.due_at <= :now THEN 4.0\n"
      "      WHEN work_items.due_at <= :soon THEN 3.0\n"
      "      WHEN work_items.due_at <= :later THEN 2.0\n"
      "      ELSE 1.0 END\n"
      " + CASE WHEN work_items.counterpart_entity_id IS NOT NULL THEN 1.0 ELSE 0.0 END\n"
      " + CASE WHEN MAX(work_items.touched_at,\n"
      "                 COALESCE((SELECT MAX(c.added_at) FROM work_item_context c\n"
      "                           WHERE c.work_item_id = work_items.id), work_items.touched_at))\n"
      "            >= :seenSince THEN 0.5 ELSE 0.0 END)";
  return sql;
}

int64_t rankOpenWorkItems(TavrelStore& store, int64_t at) {
  // The parameters are numbered in order of first appearance: :now, :soon, :later, :seenSince.
  static const std::string sql = "UPDATE work_items SET priority = " + liveRankSQL() +
                                 "\nWHERE state IN " + kOpenStates + " AND priority IS NOT " +
                                 liveRankSQL();
  return store.dbQueue().write([&](Database& db) {
    db.execute(sql, {at, at + platform::kDayMs, at + 3 * platform::kDayMs, at - platform::kDayMs});
    return db.changesCount();
  });
}

}  // namespace tavrel::store
