#include "store/calls/usage.h"

#include <algorithm>
#include <utility>

#include "platform/zone_days.h"
#include "store/schema/migrator.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::kDayMs;
using platform::Row;

namespace {

constexpr const char* kInsert =
    "INSERT INTO llm_usage\n  (at, provider, model, role, input_tokens, output_tokens,\n"
    "   cached_input_tokens, cost_micros, batch)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kSums =
    " AS bucket,\n       COUNT(*) AS calls,\n       SUM(input_tokens) AS input_tokens,\n"
    "       SUM(output_tokens) AS output_tokens,\n"
    "       SUM(cached_input_tokens) AS cached_input_tokens,\n"
    "       SUM(input_tokens) + SUM(output_tokens) AS total,\n"
    "       SUM(cost_micros) AS cost_micros,\n       COUNT(cost_micros) AS priced_calls,\n"
    "       SUM(batch) AS batch_calls\nFROM llm_usage\nWHERE at >= ? AND at < ?\n";

void insert(Database& db, const UsageRecord& r) {
  db.execute(kInsert,
             {r.at, r.provider, r.model, r.role, r.inputTokens, r.outputTokens, r.cachedInputTokens,
              platform::dbValue(r.costMicros), platform::dbValue(r.batch)});
}

UsageBucket bucketOf(const Row& row) {
  UsageBucket b;
  b.key = row.getOptionalString("bucket").value_or("");
  b.calls = row.getOptionalInt64("calls").value_or(0);
  b.inputTokens = row.getOptionalInt64("input_tokens").value_or(0);
  b.outputTokens = row.getOptionalInt64("output_tokens").value_or(0);
  b.cachedInputTokens = row.getOptionalInt64("cached_input_tokens").value_or(0);
  b.costMicros = row.getOptionalInt64("cost_micros");
  b.pricedCalls = row.getOptionalInt64("priced_calls").value_or(0);
  b.batchCalls = row.getOptionalInt64("batch_calls").value_or(0);
  return b;
}

std::string dayExpression(int64_t offsetMs) {
  return "strftime('%Y-%m-%d', (at + " + std::to_string(offsetMs) + ") / 1000, 'unixepoch')";
}

std::vector<UsageBucket> grouped(Database& db, const std::string& keyExpression,
                                 const std::string& order, int64_t from, int64_t to) {
  std::vector<UsageBucket> out;
  for (const Row& row : db.fetchAll(
           "SELECT " + keyExpression + kSums + "GROUP BY bucket\nORDER BY " + order, {from, to})) {
    out.push_back(bucketOf(row));
  }
  return out;
}

// "YYYY-MM-DD" as days since 1970; none for any other text.
std::optional<int64_t> dayNumber(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return platform::daysFromCivil(std::stoll(text.substr(0, 4)), std::stoll(text.substr(5, 2)),
                                 std::stoll(text.substr(8, 2)));
}

void addInto(UsageBucket& into, const UsageBucket& b) {
  into.calls += b.calls;
  into.inputTokens += b.inputTokens;
  into.outputTokens += b.outputTokens;
  into.cachedInputTokens += b.cachedInputTokens;
  if (b.costMicros) into.costMicros = into.costMicros.value_or(0) + *b.costMicros;
  into.pricedCalls += b.pricedCalls;
  into.batchCalls += b.batchCalls;
}

// Day buckets in the zone's calendar days. The rows' span is cut into stretches of 24-hour
// days, where one offset from UTC holds and SQLite groups by day itself, and single days of
// another length (a change of clock), each summed as one bucket.
std::vector<UsageBucket> zoneDays(Database& db, int64_t from, int64_t to,
                                  std::string_view timeZone) {
  std::optional<Row> span = db.fetchOne(
      "SELECT MIN(at) AS lo, MAX(at) AS hi FROM llm_usage WHERE at >= ? AND at < ?", {from, to});
  if (!span || !span->getOptionalInt64("lo")) return {};
  const int64_t lo = span->getInt64("lo");
  const int64_t hi = span->getInt64("hi") + 1;
  platform::ZoneDays days(timeZone);

  std::map<std::string, UsageBucket> buckets;
  auto take = [&](const std::vector<UsageBucket>& found) {
    for (const UsageBucket& b : found) {
      auto [it, fresh] = buckets.try_emplace(b.key, b);
      if (!fresh) addInto(it->second, b);
    }
  };
  // A stretch [start, end) of 24-hour days whose first day begins at `firstDay`.
  auto stretch = [&](int64_t firstDay, int64_t start, int64_t end) {
    std::optional<int64_t> n = dayNumber(days.dayText(firstDay));
    if (!n) return false;
    const int64_t offsetMs = *n * kDayMs - firstDay;
    take(grouped(db, dayExpression(offsetMs), "bucket ASC", start, end));
    return true;
  };

  std::optional<int64_t> day = days.dayStart(lo);
  if (!day) return {};
  std::optional<int64_t> runStart;  // first day of the current stretch of 24-hour days
  while (*day < hi) {
    std::optional<int64_t> next = days.dayStart(*day + kDayMs + kDayMs / 2);
    if (!next || *next <= *day) return {};
    if (*next - *day == kDayMs) {
      if (!runStart) runStart = *day;
    } else {
      if (runStart) {
        stretch(*runStart, std::max(*runStart, lo), *day);
        runStart.reset();
      }
      std::vector<UsageBucket> one = grouped(db, "'" + days.dayText(*day) + "'", "bucket ASC",
                                             std::max(*day, lo), std::min(*next, hi));
      take(one);
    }
    day = next;
  }
  if (runStart) stretch(*runStart, std::max(*runStart, lo), hi);

  std::vector<UsageBucket> out;
  out.reserve(buckets.size());
  for (auto& [key, b] : buckets) out.push_back(std::move(b));
  return out;
}

const char* groupingColumn(UsageGrouping g) {
  switch (g) {
    case UsageGrouping::provider:
      return "provider";
    case UsageGrouping::model:
      return "model";
    case UsageGrouping::role:
      return "role";
    case UsageGrouping::day:
      break;
  }
  return "";
}

}  // namespace

void ensureUsageTable(TavrelStore& store) {
  const bool present =
      store.dbQueue().read([](Database& db) { return db.tableExists("llm_usage"); });
  if (present) return;
  store.dbQueue().withExclusive(
      [](platform::DatabaseQueue& queue) { storeMigrator().migrate(queue); });
}

int64_t recordUsage(TavrelStore& store, const UsageRecord& record) {
  ensureUsageTable(store);
  return store.dbQueue().write([&](Database& db) {
    insert(db, record);
    return db.lastInsertedRowID();
  });
}

void recordUsage(TavrelStore& store, const std::vector<UsageRecord>& records) {
  if (records.empty()) return;
  ensureUsageTable(store);
  store.dbQueue().write([&](Database& db) {
    for (const UsageRecord& r : records) insert(db, r);
  });
}

std::vector<UsageBucket> usageAtOffset(TavrelStore& store, int64_t from, int64_t to,
                                       UsageGrouping grouping, int64_t timeZoneOffsetSeconds) {
  ensureUsageTable(store);
  return store.dbQueue().read([&](Database& db) {
    if (grouping == UsageGrouping::day) {
      return grouped(db, dayExpression(timeZoneOffsetSeconds * 1000), "bucket ASC", from, to);
    }
    return grouped(db, groupingColumn(grouping), "total DESC, bucket ASC", from, to);
  });
}

std::vector<UsageBucket> usage(TavrelStore& store, int64_t from, int64_t to, UsageGrouping grouping,
                               std::string_view timeZone) {
  requireKnownTimeZone(timeZone);
  if (grouping != UsageGrouping::day) return usageAtOffset(store, from, to, grouping, 0);
  ensureUsageTable(store);
  return store.dbQueue().read([&](Database& db) { return zoneDays(db, from, to, timeZone); });
}

std::map<std::string, TokenTotals> monthTotals(TavrelStore& store, int64_t now,
                                               std::string_view timeZone) {
  ensureUsageTable(store);
  // The first day of `now`'s month: back from today's start by the day of the month, landing
  // at midday so that a 23- or 25-hour day on the way does not miss the day.
  platform::ZoneDays days(timeZone);
  std::optional<int64_t> today = days.dayStart(now);
  const std::string text = days.dayText(now);
  std::optional<int64_t> monthStart;
  if (today && dayNumber(text)) {
    const int64_t dayOfMonth = std::stoll(text.substr(8, 2));
    monthStart = days.dayStart(*today - (dayOfMonth - 1) * kDayMs + kDayMs / 2);
  }
  if (!monthStart) return {};
  return store.dbQueue().read([&](Database& db) {
    std::map<std::string, TokenTotals> out;
    for (const Row& row :
         db.fetchAll("SELECT provider,\n       SUM(input_tokens) AS input_tokens,\n"
                     "       SUM(output_tokens) AS output_tokens\n"
                     "FROM llm_usage\nWHERE at >= ? AND at <= ?\n"
                     "GROUP BY provider",
                     {*monthStart, now})) {
      std::optional<std::string> provider = row.getOptionalString("provider");
      if (!provider || provider->empty()) continue;
      out[*provider] = {row.getOptionalInt64("input_tokens").value_or(0),
                        row.getOptionalInt64("output_tokens").value_or(0)};
    }
    return out;
  });
}

std::vector<UsageRecord> usageRows(TavrelStore& store, int64_t from, int64_t to, int64_t limit) {
  ensureUsageTable(store);
  return store.dbQueue().read([&](Database& db) {
    std::vector<UsageRecord> out;
    for (const Row& row : db.fetchAll("SELECT * FROM llm_usage\nWHERE at >= ? AND at < ?\n"
                                      "ORDER BY at DESC, id DESC\nLIMIT ?",
                                      {from, to, limit})) {
      UsageRecord r;
      r.id = row.getOptionalInt64("id").value_or(0);
      r.at = row.getOptionalInt64("at").value_or(0);
      r.provider = row.getOptionalString("provider").value_or("");
      r.model = row.getOptionalString("model").value_or("");
      r.role = row.getOptionalString("role").value_or("");
      r.inputTokens = row.getOptionalInt64("input_tokens").value_or(0);
      r.outputTokens = row.getOptionalInt64("output_tokens").value_or(0);
      r.cachedInputTokens = row.getOptionalInt64("cached_input_tokens").value_or(0);
      r.costMicros = row.getOptionalInt64("cost_micros");
      r.batch = row.getOptionalInt64("batch").value_or(0) != 0;
      out.push_back(std::move(r));
    }
    return out;
  });
}

}  // namespace tavrel::store
