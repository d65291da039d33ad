#include "store/calls/writing_rules.h"

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

constexpr const char* kTierOrder =
    " ORDER BY CASE tier\n    WHEN 'stated' THEN 0\n    WHEN 'example' THEN 1\n"
    "    WHEN 'learned' THEN 2\n    ELSE 3\nEND ASC, created_at ASC, id ASC";

}  // namespace

std::vector<WritingRuleRecord> writingRules(TavrelStore& store,
                                            std::optional<WritingRuleTier> tier) {
  return store.dbQueue().read([&](Database& db) {
    if (tier) {
      return platform::fetchRecords<WritingRuleRecord>(
          db, std::string("SELECT * FROM writing_rules WHERE tier = ?") + kTierOrder,
          {std::string(enumText(*tier))});
    }
    return platform::fetchRecords<WritingRuleRecord>(
        db, std::string("SELECT * FROM writing_rules") + kTierOrder);
  });
}

std::vector<WritingRuleRecord> exportWritingRules(TavrelStore& store) {
  return writingRules(store);
}

std::vector<WritingRuleRecord> writingRulesFor(TavrelStore& store,
                                               const std::optional<std::string>& scope,
                                               const std::optional<std::string>& domain) {
  std::string sql = "SELECT * FROM writing_rules WHERE scope IS NULL OR scope = ''";
  platform::StatementArguments arguments;
  for (const std::optional<std::string>& value : {scope, domain}) {
    if (value && !value->empty()) {
      sql += " OR LOWER(scope) = ?";
      arguments.append(platform::lowercased(*value));
    }
  }
  sql += kTierOrder;
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<WritingRuleRecord>(db, sql, arguments); });
}

std::optional<WritingRuleRecord> writingRule(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<WritingRuleRecord>(db, "SELECT * FROM writing_rules WHERE id = ?",
                                                    {id});
  });
}

int64_t upsertWritingRule(TavrelStore& store, const WritingRuleRecord& rule) {
  return store.dbQueue().write([&](Database& db) {
    WritingRuleRecord copy = rule;
    platform::saveRecord(db, copy);
    return *copy.id;
  });
}

void deleteWritingRule(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM writing_rules WHERE id = ?", {id});
    if (db.changesCount() == 0) throw StoreError::notFound("writing_rules", id);
  });
}

void setWritingRuleEnabled(TavrelStore& store, int64_t id, bool enabled) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE writing_rules SET enabled = ? WHERE id = ?",
               {platform::dbValue(enabled), id});
    if (db.changesCount() == 0) throw StoreError::notFound("writing_rules", id);
  });
}

std::optional<int64_t> setObservedWritingStyle(TavrelStore& store, std::string_view text,
                                               int64_t at) {
  const std::string style = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    db.execute("DELETE FROM writing_rules WHERE tier = ?", {std::string("observed")});
    if (style.empty()) return std::nullopt;
    WritingRuleRecord rule{
        .tier = WritingRuleTier::observed, .rule = style, .createdAt = at, .enabled = true};
    platform::insertRecord(db, rule);
    return rule.id;
  });
}

std::optional<WritingRuleRecord> observedWritingStyle(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<WritingRuleRecord>(
        db, "SELECT * FROM writing_rules WHERE tier = ? ORDER BY id DESC LIMIT 1",
        {std::string("observed")});
  });
}

std::map<WritingRuleTier, int64_t> writingRuleCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::map<WritingRuleTier, int64_t> out;
    for (const Row& row :
         db.fetchAll("SELECT tier, COUNT(*) AS n FROM writing_rules GROUP BY tier")) {
      std::optional<std::string> text = row.getOptionalString("tier");
      if (!text) continue;
      if (std::optional<WritingRuleTier> tier = enumFromText<WritingRuleTier>(*text)) {
        out[*tier] = row.getInt64("n");
      }
    }
    return out;
  });
}

}  // namespace tavrel::store
