#include "store/merges/entity_merge.h"

#include <algorithm>
#include <vector>

#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseValue;

// A link's evidence never grows beyond this many snapshot ids (the latest ones stay).
constexpr size_t kMaxLinkEvidence = 20;
// After a merge the survivor's page is due again: its counter is at least this.
constexpr int64_t kMergedMentionsFloor = 3;

struct EntityNames {
  std::string canonicalName;
  std::optional<std::string> aliasesJSON;
  std::optional<double> confidence;
  int64_t firstSeenAt;
  int64_t lastSeenAt;
};

std::optional<EntityNames> readEntity(Database& db, int64_t id) {
  auto row = db.fetchOne(
      "SELECT canonical_name, aliases_json, confidence, first_seen_at, last_seen_at FROM "
      "entities WHERE id = ?",
      {id});
  if (!row) return std::nullopt;
  return EntityNames{row->getString("canonical_name"), row->getOptionalString("aliases_json"),
                     row->getOptionalDouble("confidence"), row->getInt64("first_seen_at"),
                     row->getInt64("last_seen_at")};
}

void moveMentions(Database& db, int64_t keep, int64_t remove) {
  const std::string columns = mentionCarryColumns(db);
  const std::string carried = columns.empty() ? "" : ", " + columns;
  db.execute("INSERT OR IGNORE INTO entity_mentions (entity_id, snapshot_id" + carried +
                 ")\nSELECT ?, snapshot_id" + carried + " FROM entity_mentions WHERE entity_id = ?",
             {keep, remove});
  db.execute("DELETE FROM entity_mentions WHERE entity_id = ?", {remove});
}

void moveLinks(Database& db, int64_t keep, int64_t remove) {
  struct Link {
    int64_t from;
    int64_t to;
    std::string relation;
    double weight;
    std::optional<std::string> evidence;
  };
  std::vector<Link> links;
  for (const auto& row :
       db.fetchAll("SELECT * FROM entity_links WHERE from_id = ? OR to_id = ?", {remove, remove})) {
    links.push_back({row.getInt64("from_id"), row.getInt64("to_id"), row.getString("relation"),
                     row.getDouble("weight"), row.getOptionalString("evidence")});
  }
  db.execute("DELETE FROM entity_links WHERE from_id = ? OR to_id = ?", {remove, remove});

  for (Link& link : links) {
    if (link.from == remove) link.from = keep;
    if (link.to == remove) link.to = keep;
    if (link.from == link.to) continue;  // it joined the two merged entities

    auto existing = db.fetchOne(
        "SELECT weight, evidence FROM entity_links WHERE from_id = ? AND to_id = ? AND "
        "relation = ?",
        {link.from, link.to, link.relation});
    std::vector<int64_t> evidence;
    double weight = link.weight;
    if (existing) {
      evidence = EntityJSON::ids(existing->getOptionalString("evidence"));
      weight += existing->getOptionalDouble("weight").value_or(0);
    }
    for (int64_t id : EntityJSON::ids(link.evidence)) {
      if (std::find(evidence.begin(), evidence.end(), id) == evidence.end()) {
        evidence.push_back(id);
      }
    }
    if (evidence.size() > kMaxLinkEvidence) {
      evidence.erase(evidence.begin(),
                     evidence.end() - static_cast<std::ptrdiff_t>(kMaxLinkEvidence));
    }
    db.execute(
        "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence)\n"
        "VALUES (?, ?, ?, ?, ?)\n"
        "ON CONFLICT(from_id, to_id, relation) DO UPDATE SET\n"
        "  weight = excluded.weight, evidence = excluded.evidence",
        {link.from, link.to, link.relation, weight, EntityJSON::encode(evidence)});
  }
}

void mergeNamesAndCounters(Database& db, int64_t keep, const EntityNames& kept, int64_t remove,
                           const EntityNames& removed) {
  std::vector<std::string> aliases = EntityJSON::strings(kept.aliasesJSON);
  std::vector<std::string> known = EntityNaming::normalizedAliases(aliases, kept.canonicalName);
  std::vector<std::string> incoming = {removed.canonicalName};
  for (auto& alias : EntityJSON::strings(removed.aliasesJSON)) incoming.push_back(alias);
  for (const auto& name : incoming) {
    std::string key = EntityNaming::normalize(name);
    if (key.empty() || std::find(known.begin(), known.end(), key) != known.end()) continue;
    known.push_back(key);
    aliases.push_back(name);
  }

  int64_t counter =
      db.fetchInt64("SELECT mentions_since_build FROM entities WHERE id = ?", {remove}).value_or(0);
  db.execute(
      "UPDATE entities SET\n"
      "  aliases_json = ?, normalized_aliases_json = ?,\n"
      "  confidence = MAX(confidence, ?),\n"
      "  first_seen_at = MIN(first_seen_at, ?),\n"
      "  last_seen_at = MAX(last_seen_at, ?),\n"
      "  mentions_since_build = MAX(mentions_since_build + ?, ?)\n"
      "WHERE id = ?",
      {EntityJSON::encode(aliases),
       EntityJSON::encode(EntityNaming::normalizedAliases(aliases, kept.canonicalName)),
       removed.confidence.value_or(0.5), removed.firstSeenAt, removed.lastSeenAt, counter,
       kMergedMentionsFloor, keep});
}

void moveSuggestions(Database& db, int64_t keep, int64_t remove) {
  auto rows = db.fetchAll(
      "SELECT entity_a, entity_b, score, reason, state, created_at, decided_at\n"
      "  FROM entity_merge_suggestions\n"
      " WHERE entity_a = ? OR entity_b = ?\n"
      " ORDER BY id",
      {remove, remove});
  db.execute("DELETE FROM entity_merge_suggestions WHERE entity_a = ? OR entity_b = ?",
             {remove, remove});
  for (const auto& row : rows) {
    int64_t a = row.getInt64("entity_a");
    int64_t b = row.getInt64("entity_b");
    if (a == remove) a = keep;
    if (b == remove) b = keep;
    if (a == b) continue;
    DatabaseValue state = row.value("state");
    if (std::holds_alternative<std::monostate>(state)) state = std::string("open");
    db.execute(
        "INSERT OR IGNORE INTO entity_merge_suggestions\n"
        "  (entity_a, entity_b, score, reason, state, created_at, decided_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {std::min(a, b), std::max(a, b), row.value("score"), row.value("reason"), state,
         row.value("created_at"), row.value("decided_at")});
  }
}

}  // namespace

std::string mentionCarryColumns(Database& db) {
  static const char* const kCandidates[] = {"session_id", "surface", "weight", "source_class",
                                            "located"};
  std::vector<std::string> present = db.columnNames("entity_mentions");
  std::string out;
  for (const char* column : kCandidates) {
    if (std::find(present.begin(), present.end(), column) == present.end()) continue;
    if (!out.empty()) out += ", ";
    out += column;
  }
  return out;
}

void mergeEntities(Database& db, int64_t keep, int64_t remove) {
  // Merging an entity into itself would delete it: there is nothing to merge.
  if (keep == remove) return;
  std::optional<EntityNames> kept = readEntity(db, keep);
  std::optional<EntityNames> removed = readEntity(db, remove);
  if (!kept || !removed) throw StoreError::notFound("entities", remove);

  moveMentions(db, keep, remove);
  moveLinks(db, keep, remove);
  mergeNamesAndCounters(db, keep, *kept, remove, *removed);
  moveSuggestions(db, keep, remove);
  db.execute("DELETE FROM entities WHERE id = ?", {remove});
}

}  // namespace tavrel::store
