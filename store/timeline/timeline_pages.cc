#include "store/timeline/timeline_pages.h"

#include <algorithm>
#include <set>
#include <string>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(SnapshotSummary)

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// Every summary read selects exactly these columns; the text stays in the database.
constexpr const char* kSummaryColumns =
    "id, captured_at, last_seen_at, duration_ms, window_title, url, domain, revision, "
    "length(text) AS text_length";

// The three conditions that make a session (aliased s) one of the day: it overlaps
// [startOfDay, endOfDay] and still has a moment. Binds startOfDay, then endOfDay.
constexpr const char* kDayFilter =
    "(s.ended_at IS NULL OR s.ended_at >= ?) AND s.started_at <= ?\n"
    "  AND EXISTS (SELECT 1 FROM snapshots x WHERE x.session_id = s.id)";

constexpr size_t kSessionChunkSize = 500;

std::string summarySelect() { return std::string("SELECT ") + kSummaryColumns; }

// A present, non-empty text, else none.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

SnapshotSessionPage SnapshotSessionPage::allOf(const std::vector<SnapshotSummary>& summaries,
                                               std::optional<int64_t> limit) {
  SnapshotSessionPage page;
  page.count = static_cast<int64_t>(summaries.size());
  if (!summaries.empty()) page.lastSeenAt = summaries.back().lastSeenAt;
  for (auto it = summaries.rbegin(); it != summaries.rend(); ++it) {
    if (!page.lastWindowTitle) page.lastWindowTitle = nonEmpty(it->windowTitle);
    if (!page.lastDomain) page.lastDomain = nonEmpty(it->domain);
    if (page.lastWindowTitle && page.lastDomain) break;
  }
  size_t keep = summaries.size();
  if (limit) keep = std::min(keep, static_cast<size_t>(std::max<int64_t>(*limit, 0)));
  page.firstPage.assign(summaries.begin(), summaries.begin() + static_cast<std::ptrdiff_t>(keep));
  return page;
}

std::vector<SessionRecord> sessionsForDay(TavrelStore& store, int64_t startOfDay,
                                          int64_t endOfDay) {
  return sessionsOverlapping(store, startOfDay, endOfDay);
}

std::vector<SessionRecord> sessionsForDay(TavrelStore& store, int64_t startOfDay, int64_t endOfDay,
                                          int64_t limit, std::optional<int64_t> afterStartedAt,
                                          std::optional<int64_t> afterID) {
  std::string sql = std::string("SELECT s.* FROM sessions s\nWHERE ") + kDayFilter;
  StatementArguments args{startOfDay, endOfDay};
  if (afterStartedAt && afterID) {
    sql += "\n  AND (s.started_at > ? OR (s.started_at = ? AND s.id > ?))";
    args.append(*afterStartedAt);
    args.append(*afterStartedAt);
    args.append(*afterID);
  }
  sql += "\nORDER BY s.started_at ASC, s.id ASC\nLIMIT ?";
  args.append(std::max<int64_t>(limit, 0));
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<SessionRecord>(db, sql, args); });
}

SessionDayTotals sessionDayTotals(TavrelStore& store, int64_t startOfDay, int64_t endOfDay) {
  const std::string sql = std::string(
                              "SELECT COUNT(*) AS sessions,\n"
                              "  COALESCE(SUM(MAX(0, COALESCE(s.ended_at,\n"
                              "    (SELECT MAX(y.last_seen_at) FROM snapshots y "
                              "WHERE y.session_id = s.id),\n"
                              "    s.started_at) - s.started_at)), 0) AS duration_ms\n"
                              "FROM sessions s\nWHERE ") +
                          kDayFilter;
  return store.dbQueue().read([&](Database& db) {
    SessionDayTotals totals;
    if (auto row = db.fetchOne(sql, {startOfDay, endOfDay})) {
      totals.sessions = row->getOptionalInt64("sessions").value_or(0);
      totals.durationMs = row->getOptionalInt64("duration_ms").value_or(0);
    }
    return totals;
  });
}

int64_t sessionRank(TavrelStore& store, int64_t startOfDay, int64_t endOfDay, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) -> int64_t {
    auto startedAt = db.fetchInt64("SELECT started_at FROM sessions WHERE id = ?", {sessionID});
    if (!startedAt) return 0;
    return db
        .fetchInt64(std::string("SELECT COUNT(*) FROM sessions s\nWHERE ") + kDayFilter +
                        "\n  AND (s.started_at < ? OR (s.started_at = ? AND s.id <= ?))",
                    {startOfDay, endOfDay, *startedAt, *startedAt, sessionID})
        .value_or(0);
  });
}

std::vector<SnapshotSummary> snapshotSummaries(TavrelStore& store, int64_t inSession) {
  const std::string sql = summarySelect() +
                          " FROM snapshots WHERE session_id = ?\n"
                          "ORDER BY captured_at ASC, id ASC";
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<SnapshotSummary>(db, sql, {inSession}); });
}

std::map<int64_t, std::vector<SnapshotSummary>> snapshotSummaries(
    TavrelStore& store, const std::vector<int64_t>& inSessions) {
  std::map<int64_t, std::vector<SnapshotSummary>> out;
  if (inSessions.empty()) return out;
  // Each session once, in the order first given: an id repeated in another chunk would
  // append its moments a second time.
  std::vector<int64_t> distinct;
  std::set<int64_t> seen;
  for (int64_t id : inSessions) {
    if (seen.insert(id).second) distinct.push_back(id);
  }
  store.dbQueue().read([&](Database& db) {
    for (const auto& chunk : chunks(distinct, kSessionChunkSize)) {
      const std::string sql = "SELECT session_id, " + std::string(kSummaryColumns) +
                              "\nFROM snapshots\nWHERE session_id IN (" +
                              placeholders(chunk.size(), ", ") +
                              ")\nORDER BY session_id ASC, captured_at ASC, id ASC";
      StatementArguments args;
      for (int64_t id : chunk) args.append(id);
      platform::ColumnIndexes columns;
      db.forEachRow(sql, args, [&](const platform::Statement& statement) {
        out[statement.cell(0).int64("session_id")].push_back(
            SnapshotSummary::fromStatement(statement, columns));
      });
    }
  });
  return out;
}

std::map<int64_t, SnapshotSessionPage> snapshotSessionPages(TavrelStore& store,
                                                            const std::vector<int64_t>& inSessions,
                                                            int64_t limit) {
  std::map<int64_t, SnapshotSessionPage> out;
  if (inSessions.empty()) return out;
  limit = std::max<int64_t>(limit, 0);
  const std::set<int64_t> distinct(inSessions.begin(), inSessions.end());
  store.dbQueue().read([&](Database& db) {
    // Prepared once per connection and reused for every session.
    auto& countStatement =
        db.cachedStatement("SELECT COUNT(*) FROM snapshots WHERE session_id = ?");
    auto& lastSeenStatement = db.cachedStatement(
        "SELECT last_seen_at FROM snapshots WHERE session_id = ?\n"
        "ORDER BY captured_at DESC, id DESC LIMIT 1");
    auto& titleStatement = db.cachedStatement(
        "SELECT window_title FROM snapshots WHERE session_id = ?\n"
        "  AND window_title IS NOT NULL AND window_title <> ''\n"
        "ORDER BY captured_at DESC, id DESC LIMIT 1");
    auto& domainStatement = db.cachedStatement(
        "SELECT domain FROM snapshots WHERE session_id = ?\n"
        "  AND domain IS NOT NULL AND domain <> ''\n"
        "ORDER BY captured_at DESC, id DESC LIMIT 1");
    auto& pageStatement = db.cachedStatement(summarySelect() +
                                             " FROM snapshots WHERE session_id = ?\n"
                                             "ORDER BY captured_at ASC, id ASC LIMIT ?");
    // The first column of the single row a statement gives, if any.
    auto single = [](platform::Statement& statement,
                     const StatementArguments& args) -> std::optional<Row> {
      statement.bind(args);
      std::optional<Row> row;
      if (statement.step()) row = statement.row();
      statement.reset();
      return row;
    };
    platform::ColumnIndexes pageColumns;
    for (int64_t id : distinct) {
      std::optional<Row> countRow = single(countStatement, {id});
      const int64_t count = countRow ? countRow->getOptionalInt64(size_t{0}).value_or(0) : 0;
      if (count < 1) continue;
      SnapshotSessionPage page;
      page.count = count;
      if (auto row = single(lastSeenStatement, {id})) page.lastSeenAt = row->getInt64(size_t{0});
      if (auto row = single(titleStatement, {id})) {
        page.lastWindowTitle = row->getOptionalString(size_t{0});
      }
      if (auto row = single(domainStatement, {id}))
        page.lastDomain = row->getOptionalString(size_t{0});
      pageStatement.bind({id, limit});
      while (pageStatement.step())
        page.firstPage.push_back(SnapshotSummary::fromStatement(pageStatement, pageColumns));
      pageStatement.reset();
      out.emplace(id, std::move(page));
    }
  });
  return out;
}

std::vector<SnapshotSummary> snapshotSummaries(TavrelStore& store, int64_t inSession,
                                               int64_t afterCapturedAt, int64_t afterID,
                                               int64_t limit) {
  const std::string sql = summarySelect() +
                          " FROM snapshots\nWHERE session_id = ?\n"
                          "  AND (captured_at > ? OR (captured_at = ? AND id > ?))\n"
                          "ORDER BY captured_at ASC, id ASC\nLIMIT ?";
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<SnapshotSummary>(
        db, sql,
        {inSession, afterCapturedAt, afterCapturedAt, afterID, std::max<int64_t>(limit, 0)});
  });
}

std::vector<int64_t> snapshotIDs(TavrelStore& store, int64_t inSession) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const Row& row : db.fetchAll(
             "SELECT id FROM snapshots WHERE session_id = ? ORDER BY captured_at ASC, id ASC",
             {inSession})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    return ids;
  });
}

void updateExclusion(TavrelStore& store, const ExclusionRecord& rule) {
  if (!rule.id) throw StoreError::missingID("exclusions");
  const int64_t id = *rule.id;
  store.dbQueue().write([&](Database& db) {
    auto row = db.fetchOne("SELECT builtin FROM exclusions WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("exclusions", id);
    if (row->getBool("builtin")) throw StoreError::builtinExclusion(id);
    db.execute("UPDATE exclusions SET kind = ?, pattern = ? WHERE id = ?",
               {std::string(enumText(rule.kind)), rule.pattern, id});
  });
}

}  // namespace tavrel::store
