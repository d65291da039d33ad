// Entity rows: insert-or-find, overwrite by id, one entity, lists, promotion, counts per type,
// lookups by key and by word tokens, and alias adding.
//
// An entity is identified by its type and the key of its name (EntityNaming::normalize).
// Among all types except person a key belongs to one entity only (a unique index over the
// keys of non-person rows holds it), so a name seen again is never inserted twice:
// insert-or-find finds the existing row, widens it with what the new sighting adds (earlier
// first sighting, later last sighting, higher confidence, higher tier, never lower), and may
// give it a more specific type (project 3, org 2, tool 1, topic 0; a person is never retyped
// and a user-locked row keeps its type).
//
// The key columns (`normalized_key`, `normalized_aliases_json`) are always derived here from
// the name and aliases, never taken from the caller.
//
//   EntityInsert r = insertOrFindEntity(store, record);   // {id, inserted, type}
//   auto people = entities(store, EntityType::person, 50, EntityTier::entity);
//
// Every write is one transaction under the store's write lease; the `Database&` forms run
// inside a transaction the caller already holds and open none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "store/records/entity_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The tier rank in SQL ("page" 2, "entity" 1, anything else 0): every comparison of tiers by
// rank in the entity store uses this expression.
inline constexpr std::string_view kTierRankSQL =
    "(CASE tier WHEN 'page' THEN 2 WHEN 'entity' THEN 1 ELSE 0 END)";

// The rank of a tier: candidate 0, entity 1, page 2.
int tierRank(EntityTier tier);

// The types whose keys may be shared with entities of other types, as SQL string literals
// joined with ", " ("'person'").
const std::string& personTypes();

// The outcome of insert-or-find.
struct EntityInsert {
  int64_t id = 0;
  // True only when a new row was created.
  bool inserted = false;
  // The type the entity has after the call.
  EntityType type = EntityType::person;
  bool operator==(const EntityInsert&) const = default;
};

// With no id in `record`: finds the entity answering to the record's type and key (else, for
// a non-person type, the non-person entity of another type holding the key, retyped toward
// the more specific type unless locked), widens it and returns it; inserts a row when none
// answers (always when the name has an empty key, stored with a NULL key).
// With an id: overwrites that row whole (the tier as given; a "confirmed" page provenance
// also locks it). Throws StoreError::invalidArgument("entity N already answers to that name;
// merge them instead") when another entity has the record's type and key, and
// StoreError::notFound("entities", id) when no row has the id; nothing is written then.
EntityInsert insertOrFindEntity(platform::Database& db, const EntityRecord& record);
EntityInsert insertOrFindEntity(TavrelStore& store, const EntityRecord& record);
// insertOrFindEntity, giving only the id.
int64_t upsertEntity(TavrelStore& store, const EntityRecord& record);

// The entity with `id`, or none.
std::optional<EntityRecord> entity(platform::Database& db, int64_t id);
std::optional<EntityRecord> entity(TavrelStore& store, int64_t id);

// At most `limit` entities of at least `minTier` (of `type` when given), last seen first,
// ties by the higher id.
std::vector<EntityRecord> entities(TavrelStore& store, std::optional<EntityType> type,
                                   int64_t limit, EntityTier minTier);

// Raises the entity's tier to `tier`; false when it is already there or higher, or when no
// entity has the id.
bool promoteEntity(TavrelStore& store, int64_t id, EntityTier tier);

// Entities of at least `minTier` per type; types without one are absent, rows of unknown
// types are skipped.
std::map<EntityType, int64_t> entityCounts(TavrelStore& store, EntityTier minTier);

// The entities whose key, or one of whose alias keys, equals `normalizedName` (already a
// key), of `type` when given; by confidence, then mention count (both descending), then id.
// An empty name gives an empty list without touching the database.
std::vector<EntityRecord> findEntities(TavrelStore& store, const std::string& normalizedName,
                                       std::optional<EntityType> type);

// At most `limit` entities whose key or an alias key holds one of `tokens` (those of at
// least 2 characters, each once) as a substring, of `type` when given; by mention count,
// then confidence (both descending), then id. "%", "_" and "\" in a token match only
// themselves. No usable token gives an empty list without touching the database; a token too
// long for a LIKE pattern (platform/like_pattern.h) matches nothing.
std::vector<EntityRecord> candidateEntities(TavrelStore& store,
                                            const std::vector<std::string>& tokens,
                                            std::optional<EntityType> type, int64_t limit);

// Adds `surface` (trimmed) as an alias of the entity. False, writing nothing, when the
// surface is empty or junk, when another entity already answers to its key (checked first,
// even for an unknown id), when the entity is user-locked, or when the entity already
// answers to it. Throws StoreError::notFound("entities", id) for an unknown id.
bool addAlias(platform::Database& db, int64_t entityID, const std::string& surface);
bool addAlias(TavrelStore& store, int64_t entityID, const std::string& surface);

// Escapes "\", "%" and "_" for a LIKE pattern written with ESCAPE '\'.
std::string escapedLikePattern(std::string_view text);

}  // namespace tavrel::store
