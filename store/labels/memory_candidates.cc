#include "store/labels/memory_candidates.h"

#include "platform/like_pattern.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/fact_records.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// The candidate text of a fact (see the header); none when it is empty after trimming.
std::optional<std::string> factText(Database& db, int64_t factID, const std::string& textKey) {
  std::optional<std::string> text;
  for (const Row& e : db.fetchAll(
           "SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC LIMIT 3", {factID})) {
    std::optional<Row> snap = db.fetchOne("SELECT text, text_hash FROM snapshots WHERE id = ?",
                                          {e.getInt64("snapshot_id")});
    if (!snap) continue;
    std::optional<std::string> snapText = snap->getOptionalString("text");
    if (!snapText || snap->getOptionalString("text_hash") != e.getOptionalString("text_hash")) {
      continue;
    }
    text = slice(*snapText, e.getOptionalInt64("offset").value_or(-1),
                 e.getOptionalInt64("length").value_or(-1));
    if (text) break;
  }
  std::string trimmed =
      platform::trimmed(text.value_or(textKey), platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::vector<MemoryCandidate> factCandidates(Database& db, const std::string& sql,
                                            const StatementArguments& arguments) {
  std::vector<MemoryCandidate> out;
  for (const Row& row : db.fetchAll(sql, arguments)) {
    const int64_t id = row.getInt64("id");
    std::optional<std::string> text =
        factText(db, id, row.getOptionalString("text_key").value_or(""));
    if (!text) continue;
    out.push_back(MemoryCandidate{MemoryCandidate::Source::fact, id,
                                  row.getOptionalString("kind").value_or(""),
                                  row.getOptionalString("state").value_or(""), std::move(*text),
                                  row.getOptionalInt64("seen_count").value_or(1),
                                  row.getOptionalInt64("last_seen_at").value_or(0)});
  }
  return out;
}

void appendFollowupCandidates(Database& db, const std::string& sql,
                              const StatementArguments& arguments,
                              std::vector<MemoryCandidate>& out) {
  for (const Row& row : db.fetchAll(sql, arguments)) {
    out.push_back(MemoryCandidate{MemoryCandidate::Source::followup, row.getInt64("id"),
                                  row.getOptionalString("kind").value_or(""),
                                  row.getOptionalString("status").value_or(""),
                                  row.getOptionalString("text").value_or(""), 1,
                                  row.getOptionalInt64("updated_at").value_or(0)});
  }
}

std::string anyOf(const std::string& condition, size_t count) {
  std::string out = "(";
  for (size_t i = 0; i < count; ++i) out += (i ? " OR " : "") + condition;
  return out + ")";
}

}  // namespace

std::string containsPattern(std::string_view word) {
  std::string out = "%";
  for (char c : word) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out + "%";
}

std::vector<MemoryCandidate> memoryCandidates(TavrelStore& store,
                                              const std::vector<std::string>& words,
                                              int64_t limit) {
  std::vector<std::string> patterns;
  for (const std::string& w : words) {
    std::string lower = platform::lowercased(w);
    if (platform::graphemeCount(lower) <= 2) continue;
    patterns.push_back(containsPattern(lower));
  }
  if (patterns.empty()) return {};
  return store.dbQueue().read([&](Database& db) -> std::vector<MemoryCandidate> {
    // A word too long for a LIKE pattern matches nothing.
    StatementArguments arguments;
    size_t kept = 0;
    for (const std::string& pattern : patterns) {
      if (!platform::likePatternFits(db, pattern)) continue;
      arguments.append(pattern);
      ++kept;
    }
    if (kept == 0) return {};
    arguments.append(limit);
    const std::string factSQL =
        "SELECT * FROM facts WHERE state IN ('hot', 'warm') AND merged_into IS NULL\nAND " +
        anyOf("text_key LIKE ? ESCAPE '\\'", kept) +
        "\nORDER BY last_seen_at DESC, id DESC LIMIT ?";
    const std::string followupSQL = "SELECT * FROM followups WHERE status = 'open'\nAND " +
                                    anyOf("LOWER(text) LIKE ? ESCAPE '\\'", kept) +
                                    "\nORDER BY updated_at DESC, id DESC LIMIT ?";
    std::vector<MemoryCandidate> out = factCandidates(db, factSQL, arguments);
    appendFollowupCandidates(db, followupSQL, arguments, out);
    return out;
  });
}

std::vector<MemoryCandidate> recentMemoryCandidates(TavrelStore& store, int64_t limit) {
  if (limit < 1) return {};
  return store.dbQueue().read([&](Database& db) {
    std::vector<MemoryCandidate> out = factCandidates(
        db,
        "SELECT * FROM facts WHERE state IN ('hot', 'warm') AND merged_into IS NULL\n"
        "ORDER BY last_seen_at DESC, id DESC LIMIT ?",
        {limit});
    appendFollowupCandidates(db,
                             "SELECT * FROM followups WHERE status = 'open'\n"
                             "ORDER BY updated_at DESC, id DESC LIMIT ?",
                             {limit}, out);
    return out;
  });
}

}  // namespace tavrel::store
