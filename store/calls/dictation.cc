#include "store/calls/dictation.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/calls/row_visitor.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(DictationRunRecord)
TAVREL_DEFINE_STORED_RECORD(VocabularyRecord)

using platform::Database;

namespace {

constexpr size_t kHeardCap = 8;

int64_t capped(int64_t limit, int64_t most) { return std::max<int64_t>(0, std::min(limit, most)); }

}  // namespace

std::string encodeHeard(const std::vector<std::string>& heard) {
  std::vector<std::string> taken;
  std::set<std::string> seen;
  for (const std::string& raw : heard) {
    std::string t = platform::trimmed(raw, platform::TrimSet::whitespacesAndNewlines);
    if (t.empty()) continue;
    if (!seen.insert(platform::lowercased(t)).second) continue;
    taken.push_back(std::move(t));
  }
  if (taken.size() > kHeardCap) taken.erase(taken.begin(), taken.end() - kHeardCap);
  json::Array array;
  for (std::string& t : taken) array.emplace_back(std::move(t));
  try {
    json::WriteOptions options;
    options.escapeSlashes = true;
    return json::write(json::Value(std::move(array)), options);
  } catch (const ::tavrel::Error&) {
    return "[]";
  }
}

std::vector<std::string> decodeHeard(std::string_view text) {
  std::optional<json::Value> value = json::tryParse(text);
  if (!value || !value->isArray()) return {};
  std::vector<std::string> out;
  for (const json::Value& item : value->asArray()) {
    if (!item.isString()) return {};
    out.push_back(item.asString());
  }
  return out;
}

int64_t recordDictation(TavrelStore& store, const DictationRunRecord& run) {
  return store.dbQueue().write([&](Database& db) {
    DictationRunRecord copy = run;
    platform::insertRecord(db, copy);
    return db.lastInsertedRowID();
  });
}

std::vector<DictationRunRecord> recentDictations(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<DictationRunRecord>(
        db, "SELECT * FROM dictation_runs ORDER BY at DESC, id DESC LIMIT ?",
        {capped(limit, kDictationReadLimit)});
  });
}

void visitDictationRuns(TavrelStore& store,
                        const std::function<void(const DictationRunRecord&)>& visit) {
  calls_detail::visitRows<DictationRunRecord>(
      store, "SELECT * FROM dictation_runs ORDER BY at ASC, id ASC", visit);
}

std::vector<DictationRunRecord> exportDictationRuns(TavrelStore& store) {
  return calls_detail::collectRows<DictationRunRecord>(
      store, "SELECT * FROM dictation_runs ORDER BY at ASC, id ASC");
}

std::vector<VocabularyRecord> vocabulary(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<VocabularyRecord>(
        db,
        "SELECT * FROM vocabulary WHERE enabled = 1 "
        "ORDER BY hits DESC, created_at DESC, id DESC LIMIT ?",
        {capped(limit, kVocabularyReadLimit)});
  });
}

std::optional<VocabularyRecord> learnVocabulary(TavrelStore& store, std::string_view written,
                                                const std::vector<std::string>& heard,
                                                const std::string& source, int64_t now) {
  const std::string term = platform::trimmed(written, platform::TrimSet::whitespacesAndNewlines);
  if (term.empty()) return std::nullopt;
  return store.dbQueue().write([&](Database& db) {
    std::optional<VocabularyRecord> found = platform::fetchRecord<VocabularyRecord>(
        db, "SELECT * FROM vocabulary WHERE written = ? COLLATE NOCASE", {term});
    if (found) {
      std::vector<std::string> merged = decodeHeard(found->heard);
      merged.insert(merged.end(), heard.begin(), heard.end());
      found->heard = encodeHeard(merged);
      if (found->source != "stated") found->source = source;
      found->enabled = true;
      platform::updateRecord(db, *found);
      return *found;
    }
    VocabularyRecord entry;
    entry.written = term;
    entry.heard = encodeHeard(heard);
    entry.source = source;
    entry.createdAt = now;
    platform::insertRecord(db, entry);
    return entry;
  });
}

void chargeVocabulary(TavrelStore& store, const std::vector<int64_t>& ids, int64_t now) {
  if (ids.empty()) return;
  std::string sql = "UPDATE vocabulary SET hits = hits + 1, last_used_at = ?\n WHERE id IN (";
  platform::StatementArguments arguments{now};
  for (size_t i = 0; i < ids.size(); ++i) {
    sql += i == 0 ? "?" : ",?";
    arguments.append(ids[i]);
  }
  sql += ")";
  store.dbQueue().write([&](Database& db) { db.execute(sql, arguments); });
}

void forgetVocabulary(TavrelStore& store, int64_t id) {
  store.dbQueue().write(
      [&](Database& db) { db.execute("UPDATE vocabulary SET enabled = 0 WHERE id = ?", {id}); });
}

void visitVocabulary(TavrelStore& store,
                     const std::function<void(const VocabularyRecord&)>& visit) {
  calls_detail::visitRows<VocabularyRecord>(store, "SELECT * FROM vocabulary ORDER BY id ASC",
                                            visit);
}

std::vector<VocabularyRecord> exportVocabulary(TavrelStore& store) {
  return calls_detail::collectRows<VocabularyRecord>(store,
                                                     "SELECT * FROM vocabulary ORDER BY id ASC");
}

}  // namespace tavrel::store
