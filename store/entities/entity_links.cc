#include "store/entities/entity_links.h"

#include <algorithm>
#include <set>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/records/entity_json.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

struct StoredLink {
  double weight = 0;
  std::vector<int64_t> evidence;
};

StoredLink storedLink(Database& db, int64_t from, int64_t to, EntityRelation relation) {
  StoredLink link;
  auto row = db.fetchOne(
      "SELECT weight, evidence FROM entity_links WHERE from_id = ? AND to_id = ? AND relation = ?",
      {from, to, std::string(enumText(relation))});
  if (row) {
    link.weight = row->getOptionalDouble("weight").value_or(0);
    link.evidence = EntityJSON::ids(row->getOptionalString("evidence"));
  }
  return link;
}

// Appends each new id once, then keeps the last `cap`.
std::vector<int64_t> mergedEvidence(std::vector<int64_t> stored, const std::vector<int64_t>& added,
                                    int64_t cap) {
  std::set<int64_t> seen(stored.begin(), stored.end());
  for (int64_t id : added) {
    if (seen.insert(id).second) stored.push_back(id);
  }
  const auto keep = static_cast<size_t>(std::max<int64_t>(cap, 0));
  if (stored.size() > keep)
    stored.erase(stored.begin(), stored.end() - static_cast<std::ptrdiff_t>(keep));
  return stored;
}

void writeLink(Database& db, int64_t from, int64_t to, EntityRelation relation, double weight,
               const std::vector<int64_t>& evidence) {
  db.execute(
      "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence) VALUES (?, ?, ?, ?, "
      "?)\n"
      "ON CONFLICT(from_id, to_id, relation) DO UPDATE SET weight = excluded.weight,\n"
      "  evidence = excluded.evidence",
      {from, to, std::string(enumText(relation)), weight, EntityJSON::encode(evidence)});
}

void weightedUpsert(Database& db, int64_t from, int64_t to, EntityRelation relation,
                    double weightDelta, const std::vector<int64_t>& evidence, int64_t maxEvidence) {
  StoredLink link = storedLink(db, from, to, relation);
  writeLink(db, from, to, relation, link.weight + weightDelta,
            mergedEvidence(std::move(link.evidence), evidence, maxEvidence));
}

}  // namespace

void upsertLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                double weightDelta, const std::vector<int64_t>& evidenceSnapshotIDs,
                int64_t maxEvidence) {
  if (from == to) return;
  store.dbQueue().write([&](Database& db) {
    weightedUpsert(db, from, to, relation, weightDelta, evidenceSnapshotIDs, maxEvidence);
  });
}

void insertTypedLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                     double weightDelta, const std::string& evidenceText,
                     const std::vector<int64_t>& evidenceSnapshotIDs,
                     std::optional<int64_t> sessionID, double confidence,
                     const std::string& extractorVersion, int64_t maxEvidence) {
  if (from == to) throw StoreError::invalidArgument("an entity cannot be related to itself");
  if (!isTyped(relation)) {
    throw StoreError::invalidArgument(std::string(enumText(relation)) +
                                      " is not a claim; store a typed relation or none");
  }
  const std::string words =
      platform::trimmed(evidenceText, platform::TrimSet::whitespacesAndNewlines);
  if (words.empty())
    throw StoreError::invalidArgument("a typed link needs the span it was read in");
  if (evidenceSnapshotIDs.empty()) {
    throw StoreError::invalidArgument("a typed link needs a snapshot to cite");
  }
  store.dbQueue().write([&](Database& db) {
    weightedUpsert(db, from, to, relation, weightDelta, evidenceSnapshotIDs, maxEvidence);
    db.execute(
        "UPDATE entity_links SET evidence_text = ?, session_id = ?, confidence = ?,\n"
        "  extractor_version = ? WHERE from_id = ? AND to_id = ? AND relation = ?",
        {words, platform::dbValue(sessionID), std::clamp(confidence, 0.0, 1.0), extractorVersion,
         from, to, std::string(enumText(relation))});
  });
}

bool upgradeLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                 const std::vector<int64_t>& evidenceSnapshotIDs) {
  if (from == to || !isTyped(relation)) return false;
  return store.dbQueue().write([&](Database& db) {
    std::vector<int64_t> collected = evidenceSnapshotIDs;
    double absorbedWeight = 0;
    bool absorbed = false;
    for (auto [a, b] : {std::pair{from, to}, std::pair{to, from}}) {
      auto row = db.fetchOne(
          "SELECT weight, evidence FROM entity_links WHERE from_id = ? AND to_id = ? AND "
          "relation = 'related'",
          {a, b});
      if (!row) continue;
      for (int64_t id : EntityJSON::ids(row->getOptionalString("evidence")))
        collected.push_back(id);
      db.execute(
          "DELETE FROM entity_links WHERE from_id = ? AND to_id = ? AND relation = 'related'",
          {a, b});
      absorbedWeight += row->getOptionalDouble("weight").value_or(0);
      absorbed = true;
    }
    StoredLink typed = storedLink(db, from, to, relation);
    writeLink(db, from, to, relation, typed.weight + std::max(absorbedWeight, 1.0),
              mergedEvidence(std::move(typed.evidence), collected, kUpgradedLinkEvidenceCap));
    return absorbed;
  });
}

std::vector<EntityLinkRecord> links(TavrelStore& store, int64_t entityID, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<EntityLinkRecord>(
        db,
        "SELECT * FROM entity_links WHERE from_id = ? OR to_id = ?\n"
        "ORDER BY weight DESC, from_id ASC, to_id ASC LIMIT ?",
        {entityID, entityID, limit});
  });
}

EntityGraph graph(TavrelStore& store, std::optional<int64_t> since, double minWeight, int64_t limit,
                  int64_t edgeLimit) {
  std::string nodeSQL =
      "SELECT e.id AS id, e.canonical_name AS name, e.type AS type,\n"
      "  COUNT(m.snapshot_id) AS mentions\n"
      "FROM entities e LEFT JOIN entity_mentions m ON m.entity_id = e.id\n";
  StatementArguments nodeArgs;
  if (since) {
    nodeSQL += "LEFT JOIN snapshots s ON s.id = m.snapshot_id\n";
  }
  nodeSQL += "WHERE " + std::string(kTierRankSQL) + " >= ?\n";
  nodeArgs.append(int64_t{1});
  if (since) {
    nodeSQL += "  AND s.captured_at >= ?\n";
    nodeArgs.append(*since);
  }
  nodeSQL += "GROUP BY e.id ORDER BY mentions DESC, e.id ASC LIMIT ?";
  nodeArgs.append(limit);
  return store.dbQueue().read([&](Database& db) {
    EntityGraph g;
    for (const Row& row : db.fetchAll(nodeSQL, nodeArgs)) {
      g.nodes.push_back({row.getInt64("id"), row.getString("name"),
                         parseEntityType(row.getString("type")).value_or(EntityType::topic),
                         row.getInt64("mentions")});
    }
    if (g.nodes.empty()) return g;
    StatementArguments args{minWeight};
    for (int pass = 0; pass < 2; ++pass) {
      for (const EntityNode& n : g.nodes) args.append(n.id);
    }
    args.append(edgeLimit);
    const std::string list = placeholders(g.nodes.size());
    for (const Row& row : db.fetchAll("SELECT * FROM entity_links WHERE weight >= ?\n"
                                      "  AND from_id IN (" +
                                          list + ") AND to_id IN (" + list +
                                          ")\n"
                                          "ORDER BY weight DESC, from_id ASC, to_id ASC LIMIT ?",
                                      args)) {
      EntityLinkRecord link = EntityLinkRecord::fromRow(row);
      g.edges.push_back(
          {link.fromID, link.toID, link.relation, link.weight, EntityJSON::ids(link.evidence)});
    }
    return g;
  });
}

}  // namespace tavrel::store
