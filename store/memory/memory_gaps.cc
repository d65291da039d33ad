#include "store/memory/memory_gaps.h"

#include "platform/json.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/fact_key.h"

namespace tavrel::store {

using platform::Database;

std::optional<int64_t> recordMemoryGap(TavrelStore& store, const std::string& question,
                                       const std::vector<std::string>& words,
                                       MemoryGapReason reason, int64_t at) {
  const std::string trimmed =
      platform::trimmed(question, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  const std::string key = FactKey::make(trimmed);
  if (key.empty()) return std::nullopt;
  std::string stored = trimmed;
  if (platform::graphemeCount(trimmed) > memoryGapQuestionChars) {
    stored = std::string(platform::graphemePrefix(trimmed, memoryGapQuestionChars)) + "\u2026";
  }
  json::Array list;
  for (const std::string& w : words) list.push_back(json::Value(w));
  const std::string wordsJSON = json::write(json::Value(std::move(list)));

  return store.dbQueue().write([&](Database& db) {
    std::optional<int64_t> existing = db.fetchInt64(
        "SELECT id FROM memory_gaps\n"
        "WHERE question_key = ? AND asked_at >= ? AND reviewed_at IS NULL\n"
        "ORDER BY asked_at DESC LIMIT 1",
        {key, at - memoryGapFoldWindowMs});
    if (existing) {
      db.execute("UPDATE memory_gaps SET asked_at = ?, asked_count = asked_count + 1 WHERE id = ?",
                 {at, *existing});
      return *existing;
    }
    MemoryGapRecord row;
    row.askedAt = at;
    row.question = stored;
    row.questionKey = key;
    row.wordsJSON = wordsJSON;
    row.reason = std::string(enumText(reason));
    row.askedCount = 1;
    insertRecord(db, row);
    return *row.id;
  });
}

std::vector<MemoryGapRecord> memoryGaps(TavrelStore& store, bool unreviewedOnly, int64_t limit) {
  const std::string sql = std::string("SELECT * FROM memory_gaps") +
                          (unreviewedOnly ? "\nWHERE reviewed_at IS NULL" : "") +
                          "\nORDER BY asked_at DESC, id DESC LIMIT ?";
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<MemoryGapRecord>(db, sql, {limit}); });
}

int64_t memoryGapCount(TavrelStore& store, bool unreviewedOnly) {
  const std::string sql = std::string("SELECT COUNT(*) FROM memory_gaps") +
                          (unreviewedOnly ? " WHERE reviewed_at IS NULL" : "");
  return store.dbQueue().read([&](Database& db) { return db.fetchInt64(sql).value_or(0); });
}

int64_t markMemoryGapsReviewed(TavrelStore& store, int64_t before, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE memory_gaps SET reviewed_at = ? WHERE reviewed_at IS NULL AND asked_at <= ?",
        {at, before});
    return db.changesCount();
  });
}

}  // namespace tavrel::store
