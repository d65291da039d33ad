// Links between entities and the graph of admitted entities.
//
// A link is a weighted, directed relation between two entities, backed by the moments it was
// read in (its evidence, a JSON list of snapshot ids, newest last, capped by the caller).
// "related" is the untyped co-occurrence relation; the other four are typed claims. A typed
// link carries the words it was read from; the latest typed sighting owns those words, the
// session, the confidence and the extractor, while weight and evidence accumulate.
//
// Each write reads and rewrites weight and evidence inside one transaction under the write
// lease, so concurrent writers never lose an increment or an evidence id. Links to ids that
// name no entity fail with the database's foreign-key error.
//
//   upsertLink(store, ana, atlas, EntityRelation::related, 1, {snap}, 20);
//   upgradeLink(store, ana, atlas, EntityRelation::worksOn, {snap});  // absorbs "related"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/record.h"
#include "store/records/entity_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The evidence cap of an upgraded link.
inline constexpr int64_t kUpgradedLinkEvidenceCap = 20;

struct EntityNode {
  int64_t id = 0;
  std::string name{};
  EntityType type = EntityType::topic;
  int64_t mentions = 0;
  bool operator==(const EntityNode&) const = default;
};

struct EntityEdge {
  int64_t from = 0;
  int64_t to = 0;
  EntityRelation relation = EntityRelation::related;
  double weight = 0;
  std::vector<int64_t> evidenceSnapshotIDs{};
  bool operator==(const EntityEdge&) const = default;
};

struct EntityGraph {
  std::vector<EntityNode> nodes{};
  std::vector<EntityEdge> edges{};
  bool operator==(const EntityGraph&) const = default;
};

// Adds `weightDelta` to the link's weight and appends the new snapshot ids (each once) to its
// evidence, keeping the last `maxEvidence`. A link from an entity to itself is ignored.
void upsertLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                double weightDelta, const std::vector<int64_t>& evidenceSnapshotIDs,
                int64_t maxEvidence);

// The weighted upsert of a typed link, then its words (trimmed), session (none clears it),
// confidence (clamped into 0...1) and extractor. Refuses, writing nothing, with
// StoreError::invalidArgument: "an entity cannot be related to itself"; "<relation> is not a
// claim; store a typed relation or none"; "a typed link needs the span it was read in"; "a
// typed link needs a snapshot to cite".
void insertTypedLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                     double weightDelta, const std::string& evidenceText,
                     const std::vector<int64_t>& evidenceSnapshotIDs,
                     std::optional<int64_t> sessionID, double confidence,
                     const std::string& extractorVersion, int64_t maxEvidence);

// Absorbs the "related" links between the two entities (both directions) into the typed link
// from -> to: their evidence is appended (last 20 kept) and their weights added, at least 1
// in all. True when an untyped link was absorbed. False without touching the database for a
// self link or the relation "related".
bool upgradeLink(TavrelStore& store, int64_t from, int64_t to, EntityRelation relation,
                 const std::vector<int64_t>& evidenceSnapshotIDs);

// At most `limit` links with the entity at either end, heaviest first, then by from and to.
std::vector<EntityLinkRecord> links(TavrelStore& store, int64_t entityID, int64_t limit);

// At most `limit` admitted entities (tier entity or page) by mention count (only mentions in
// moments captured at or after `since` when given; entities without one are left out then),
// and at most `edgeLimit` links of at least `minWeight` between them, heaviest first.
EntityGraph graph(TavrelStore& store, std::optional<int64_t> since, double minWeight, int64_t limit,
                  int64_t edgeLimit);

}  // namespace tavrel::store
