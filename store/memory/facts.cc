#include "store/memory/facts.h"

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/memory/followups.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace {

std::vector<FactEvidenceRecord> evidenceOf(Database& db, int64_t factID) {
  return fetchRecords<FactEvidenceRecord>(
      db, "SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC", {factID});
}

std::vector<FactWithEvidence> withEvidence(Database& db, std::vector<FactRecord> rows) {
  std::vector<FactWithEvidence> out;
  out.reserve(rows.size());
  for (FactRecord& f : rows) {
    std::vector<FactEvidenceRecord> evidence = evidenceOf(db, *f.id);
    out.push_back(FactWithEvidence{std::move(f), std::move(evidence)});
  }
  return out;
}

std::map<FactKind, int64_t> countsByKind(Database& db, std::string_view sql,
                                         const StatementArguments& arguments) {
  std::map<FactKind, int64_t> counts;
  for (const platform::Row& row : db.fetchAll(sql, arguments)) {
    std::optional<std::string> text = row.getOptionalString("kind");
    std::optional<FactKind> kind = text ? enumFromText<FactKind>(*text) : std::nullopt;
    if (kind) counts[*kind] = row.getInt64("n");
  }
  return counts;
}

}  // namespace

int64_t insertFact(Database& db, const FactRecord& fact,
                   const std::vector<FactEvidenceRecord>& evidence) {
  FactRecord row = fact;
  insertRecord(db, row);
  for (const FactEvidenceRecord& e : evidence) {
    FactEvidenceRecord span = e;
    span.id.reset();
    span.factID = *row.id;
    insertRecord(db, span);
  }
  return *row.id;
}

int64_t insertFact(TavrelStore& store, const FactRecord& fact,
                   const std::vector<FactEvidenceRecord>& evidence) {
  return store.dbQueue().write([&](Database& db) { return insertFact(db, fact, evidence); });
}

std::optional<FactWithEvidence> fact(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) -> std::optional<FactWithEvidence> {
    std::optional<FactRecord> f =
        fetchRecord<FactRecord>(db, "SELECT * FROM facts WHERE id = ?", {id});
    if (!f) return std::nullopt;
    std::vector<FactEvidenceRecord> evidence = evidenceOf(db, id);
    return FactWithEvidence{std::move(*f), std::move(evidence)};
  });
}

std::vector<FactWithEvidence> factsInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return withEvidence(db, fetchRecords<FactRecord>(
                                db, "SELECT * FROM facts WHERE session_id = ? ORDER BY id ASC",
                                {sessionID}));
  });
}

std::vector<FactWithEvidence> facts(TavrelStore& store, FactState state,
                                    const std::optional<std::vector<FactKind>>& kinds,
                                    int64_t limit) {
  std::string sql = "SELECT * FROM facts WHERE state = ?";
  StatementArguments arguments{std::string(enumText(state))};
  if (kinds && !kinds->empty()) {
    sql += " AND kind IN (" + placeholders(kinds->size()) + ")";
    for (FactKind k : *kinds) arguments.append(std::string(enumText(k)));
  }
  sql += " ORDER BY last_seen_at DESC, id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return withEvidence(db, fetchRecords<FactRecord>(db, sql, arguments)); });
}

void setFactState(TavrelStore& store, int64_t id, FactState state, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE facts SET state = ?, updated_at = ? WHERE id = ?",
               {std::string(enumText(state)), updatedAt, id});
  });
}

void setFactKind(TavrelStore& store, int64_t id, FactKind kind, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE facts SET kind = ?, updated_at = ? WHERE id = ?",
               {std::string(enumText(kind)), updatedAt, id});
  });
}

bool warmFact(TavrelStore& store, int64_t id, int64_t updatedAt) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE facts SET state = 'warm', updated_at = ? WHERE id = ? AND state = 'cold'",
               {updatedAt, id});
    return db.changesCount() > 0;
  });
}

void setFactPolicyVersion(TavrelStore& store, int64_t id, const std::string& version) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE facts SET policy_version = ? WHERE id = ?", {version, id});
  });
}

std::map<FactKind, int64_t> factCountsInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return countsByKind(
        db, "SELECT kind, COUNT(*) AS n FROM facts WHERE session_id = ? GROUP BY kind",
        {sessionID});
  });
}

std::map<FactKind, int64_t> factCounts(TavrelStore& store,
                                       const std::optional<std::vector<FactState>>& states) {
  std::string sql = "SELECT kind, COUNT(*) AS n FROM facts";
  StatementArguments arguments;
  if (states && !states->empty()) {
    sql += " WHERE state IN (" + placeholders(states->size()) + ")";
    for (FactState s : *states) arguments.append(std::string(enumText(s)));
  }
  sql += " GROUP BY kind";
  return store.dbQueue().read([&](Database& db) { return countsByKind(db, sql, arguments); });
}

int64_t deleteFactsInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM facts WHERE session_id = ?", {sessionID});
    return db.changesCount();
  });
}

int64_t deleteFactsInSession(Database& db, int64_t sessionID) {
  db.execute("DELETE FROM facts WHERE session_id = ?", {sessionID});
  return db.changesCount();
}

std::vector<FactRecord> exportFacts(TavrelStore& store) {
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<FactRecord>(db, "SELECT * FROM facts ORDER BY id ASC"); });
}

std::vector<FactLinkRecord> exportFactLinks(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<FactLinkRecord>(
        db, "SELECT * FROM fact_links ORDER BY fact_id ASC, entity_id ASC");
  });
}

std::vector<FactEvidenceRecord> exportFactEvidence(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<FactEvidenceRecord>(db, "SELECT * FROM fact_evidence ORDER BY id ASC");
  });
}

std::optional<int64_t> factID(TavrelStore& store, int64_t snapshotID, int64_t offset) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64(
        "SELECT f.id FROM facts f JOIN fact_evidence e ON e.fact_id = f.id\n"
        " WHERE e.snapshot_id = ? AND e.offset = ? AND f.state <> 'stale'\n"
        " ORDER BY f.id DESC LIMIT 1",
        {snapshotID, offset});
  });
}

std::optional<std::string> evidenceText(Database& db, const FactEvidenceRecord& evidence) {
  std::optional<platform::Row> row =
      db.fetchOne("SELECT text, text_hash FROM snapshots WHERE id = ?", {evidence.snapshotID});
  if (!row) return std::nullopt;
  std::optional<std::string> text = row->getOptionalString("text");
  if (!text || row->getOptionalString("text_hash") != evidence.textHash) return std::nullopt;
  return slice(*text, evidence.offset, evidence.length);
}

std::optional<std::string> evidenceText(TavrelStore& store, const FactEvidenceRecord& evidence) {
  return store.dbQueue().read([&](Database& db) { return evidenceText(db, evidence); });
}

int64_t insertFollowup(TavrelStore& store, const FollowupRecord& record) {
  return store.dbQueue().write([&](Database& db) { return stickFollowup(db, record).id; });
}

int64_t dismissOpenFollowups(TavrelStore& store, int64_t snapshotID, const std::string& text,
                             int64_t updatedAt) {
  const std::string cut(platform::graphemePrefix(text, 240));
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE followups SET status = 'dismissed', dismiss_reason = 'judge', updated_at = ?\n"
        " WHERE snapshot_id = ? AND status = 'open' AND text = ? AND provenance <> 'confirmed'",
        {updatedAt, snapshotID, cut});
    return db.changesCount();
  });
}

}  // namespace tavrel::store
