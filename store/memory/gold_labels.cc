#include "store/memory/gold_labels.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/records/fact_records.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// The batch meta member of a decision's line: `'$."' || <n> || '".<field>'`.
std::string lineMember(std::string_view field) {
  return "json_extract(b.meta_json, '$.\"' || substr(l.question, 6) || '\"." + std::string(field) +
         "')";
}

const std::string& selectedLinesBase() {
  static const std::string sql =
      "SELECT l.id AS label_id, b.session_id AS session_id, l.answer_json, l.confidence,\n"
      "  l.served_by, l.judge_verdict, l.judge_answer_json, l.created_at,\n"
      "  " +
      lineMember("snapshot_id") +
      " AS snapshot_id,\n"
      "  " +
      lineMember("revision") +
      " AS revision,\n"
      "  " +
      lineMember("text_hash") +
      " AS text_hash,\n"
      "  " +
      lineMember("offset") +
      " AS offset,\n"
      "  " +
      lineMember("length") +
      " AS length,\n"
      "  s.app_bundle_id, s.window_title\n"
      "FROM decision_labels l\n"
      "JOIN decision_batches b ON b.id = l.batch_id\n"
      "JOIN snapshots s ON s.id = " +
      lineMember("snapshot_id") +
      "\n"
      "WHERE l.role = 'memory_select' AND l.state = 'fresh' AND l.label_source <> 'replay'";
  return sql;
}

const std::string& selectedLineSQL() {
  static const std::string sql =
      "SELECT l.id AS label_id, b.session_id AS session_id, l.answer_json, l.confidence,\n"
      "  l.served_by, l.judge_verdict, l.judge_answer_json, l.created_at,\n"
      "  " +
      lineMember("revision") +
      " AS revision,\n"
      "  " +
      lineMember("text_hash") +
      " AS text_hash,\n"
      "  s.app_bundle_id, s.window_title\n"
      "FROM decision_labels l\n"
      "JOIN decision_batches b ON b.id = l.batch_id\n"
      "JOIN snapshots s ON s.id = ?\n"
      "WHERE l.role = 'memory_select' AND l.state = 'fresh' AND l.label_source <> 'replay'\n"
      "  AND " +
      lineMember("snapshot_id") +
      " = ?\n"
      "  AND " +
      lineMember("offset") +
      " = ?\n"
      "  AND " +
      lineMember("length") +
      " = ?\n"
      "ORDER BY l.created_at DESC, l.id DESC LIMIT 1";
  return sql;
}

// A selected line from a row; the span comes from the row unless given.
std::optional<SelectedLine> selectedLineRow(const Row& row, std::optional<int64_t> snapshotID,
                                            std::optional<int64_t> offset,
                                            std::optional<int64_t> length) {
  if (!snapshotID) snapshotID = row.getOptionalInt64("snapshot_id");
  if (!offset) offset = row.getOptionalInt64("offset");
  if (!length) length = row.getOptionalInt64("length");
  if (!snapshotID || !offset || !length) return std::nullopt;
  SelectedLine line;
  line.labelID = row.getInt64("label_id");
  line.sessionID = row.getOptionalInt64("session_id");
  line.snapshotID = *snapshotID;
  line.revision = row.getOptionalInt64("revision").value_or(1);
  line.textHash = row.getOptionalString("text_hash").value_or("");
  line.offset = *offset;
  line.length = *length;
  line.modelKind = choiceInAnswer(row.getOptionalString("answer_json").value_or("")).value_or("?");
  line.confidence = row.getOptionalDouble("confidence");
  line.servedBy = row.getOptionalString("served_by").value_or("");
  if (std::optional<std::string> judge = row.getOptionalString("judge_answer_json"))
    line.judgeKind = choiceInAnswer(*judge);
  line.judgeVerdict = row.getOptionalString("judge_verdict");
  line.createdAt = row.getOptionalInt64("created_at").value_or(0);
  line.appBundleID = row.getOptionalString("app_bundle_id").value_or("");
  line.windowTitle = row.getOptionalString("window_title");
  return line;
}

std::optional<SelectedLine> selectedLine(Database& db, int64_t snapshotID, int64_t offset,
                                         int64_t length) {
  std::optional<Row> row = db.fetchOne(selectedLineSQL(), {snapshotID, snapshotID, offset, length});
  if (!row) return std::nullopt;
  return selectedLineRow(*row, snapshotID, offset, length);
}

}  // namespace

std::optional<std::string> choiceInAnswer(std::string_view answerJSON) {
  constexpr std::string_view needle = "\"choice\":\"";
  size_t at = answerJSON.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = answerJSON.substr(at + needle.size());
  size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, quote));
}

int64_t upsertGoldLabel(TavrelStore& store, const MemoryGoldLabelRecord& label) {
  if (label.offset < 0 || label.length < 0)
    throw StoreError::invalidArgument("a gold label's offset and length must not be negative");
  return store.dbQueue().write([&](Database& db) {
    // While the snapshot still holds the labelled text, the span must lie on it.
    if (std::optional<Row> snapshot =
            db.fetchOne("SELECT text, text_hash FROM snapshots WHERE id = ?", {label.snapshotID});
        snapshot && snapshot->getOptionalString("text_hash") == label.textHash &&
        !slice(snapshot->getOptionalString("text").value_or(""), label.offset, label.length)) {
      throw StoreError::invalidArgument(
          "a gold label's span must lie within its snapshot's text and not cut a character");
    }
    db.execute(
        "INSERT INTO memory_gold_labels\n"
        "(snapshot_id, revision, text_hash, offset, length, kind, label_source, policy_version,\n"
        " note, created_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT (snapshot_id, offset, length) DO UPDATE SET\n"
        "kind = excluded.kind, label_source = excluded.label_source,\n"
        "policy_version = excluded.policy_version, note = excluded.note,\n"
        "created_at = excluded.created_at",
        {label.snapshotID, label.revision, label.textHash, label.offset, label.length, label.kind,
         label.labelSource, platform::dbValue(label.policyVersion), platform::dbValue(label.note),
         label.createdAt});
    return db
        .fetchInt64(
            "SELECT id FROM memory_gold_labels WHERE snapshot_id = ? AND offset = ? AND length = ?",
            {label.snapshotID, label.offset, label.length})
        .value_or(db.lastInsertedRowID());
  });
}

std::vector<MemoryGoldLabelRecord> goldLabels(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<MemoryGoldLabelRecord>(
        db, "SELECT * FROM memory_gold_labels ORDER BY id ASC LIMIT ?", {limit});
  });
}

std::map<std::string, int64_t> goldLabelCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::map<std::string, int64_t> counts;
    for (const Row& row : db.fetchAll(
             "SELECT label_source, COUNT(*) AS n FROM memory_gold_labels GROUP BY label_source"))
      counts[row.getOptionalString("label_source").value_or("")] = row.getInt64("n");
    return counts;
  });
}

std::vector<SelectedLine> selectedLines(TavrelStore& store, int64_t limit,
                                        std::optional<int64_t> sessionID,
                                        std::optional<int64_t> since, bool unlabelled) {
  std::string sql = selectedLinesBase();
  StatementArguments arguments;
  if (sessionID) {
    sql += " AND b.session_id = ?";
    arguments.append(*sessionID);
  }
  if (since) {
    sql += " AND l.created_at >= ?";
    arguments.append(*since);
  }
  if (unlabelled) {
    sql +=
        "\n  AND NOT EXISTS (SELECT 1 FROM memory_gold_labels g WHERE g.snapshot_id = s.id\n"
        "    AND g.offset = " +
        lineMember("offset") +
        "\n"
        "    AND g.length = " +
        lineMember("length") + ")";
  }
  sql += "\nORDER BY l.created_at DESC, l.id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read([&](Database& db) {
    std::vector<SelectedLine> lines;
    for (const Row& row : db.fetchAll(sql, arguments)) {
      if (auto line = selectedLineRow(row, std::nullopt, std::nullopt, std::nullopt))
        lines.push_back(std::move(*line));
    }
    return lines;
  });
}

std::optional<SelectedLine> selectedLine(TavrelStore& store, int64_t snapshotID, int64_t offset,
                                         int64_t length) {
  return store.dbQueue().read(
      [&](Database& db) { return selectedLine(db, snapshotID, offset, length); });
}

std::vector<GoldComparison> goldComparisons(TavrelStore& store) {
  std::vector<GoldComparison> out;
  for (MemoryGoldLabelRecord& gold : goldLabels(store, 10'000)) {
    std::optional<SelectedLine> line =
        selectedLine(store, gold.snapshotID, gold.offset, gold.length);
    out.push_back({std::move(gold), std::move(line)});
  }
  return out;
}

std::vector<GoldKindScore> goldScores(const std::vector<GoldComparison>& comparisons,
                                      bool afterJudge) {
  std::map<std::string, GoldKindScore> scores;
  auto entry = [&](const std::string& kind) -> GoldKindScore& {
    auto [it, fresh] = scores.try_emplace(kind);
    if (fresh) it->second.kind = kind;
    return it->second;
  };
  for (std::string_view kind : kLineKinds) entry(std::string(kind));
  for (const GoldComparison& c : comparisons) {
    if (!c.line) continue;
    const std::string& scored = afterJudge ? c.line->writtenKind() : c.line->modelKind;
    ++entry(c.gold.kind).gold;
    GoldKindScore& predicted = entry(scored);
    ++predicted.predicted;
    if (scored == c.gold.kind) ++predicted.truePositive;
  }
  std::vector<GoldKindScore> out;
  for (std::string_view kind : kLineKinds) {
    auto it = scores.find(std::string(kind));
    out.push_back(it->second);
    scores.erase(it);
  }
  for (auto& [kind, score] : scores) out.push_back(score);  // ascending by text
  return out;
}

}  // namespace tavrel::store
