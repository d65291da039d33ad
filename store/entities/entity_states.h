// Bookkeeping over the entities table for the memory's housekeeping: the life state of an
// entity (live or cold), counts by state, by tier and in all, deleting entities by id,
// finding junk names and stripping junk aliases, and re-scoring confidences in a batch.
//
// What the person holds is never touched by these passes: deletion spares user-locked
// entities and the self entity whatever ids are passed, and re-scoring spares locked ones.
// Junk aliases are stripped from every entity, the self included: a junk alias names no one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/enum_texts.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class EntityState { live, cold };
TAVREL_ENUM_TEXTS(EntityState, "live", "cold");

// The tally of one readmission rule pass.
struct EntityRuleOutcome {
  int64_t junkRemoved = 0;
  int64_t junkAliasesStripped = 0;
  int64_t selfMerged = 0;
  int64_t sameNameSuggestions = 0;
  int64_t confidenceUpdated = 0;
  bool operator==(const EntityRuleOutcome&) const = default;
};

// None for an unknown id, a NULL state or a text that is no state.
std::optional<EntityState> entityState(TavrelStore& store, int64_t id);
void setEntityState(TavrelStore& store, int64_t id, EntityState state);

// Counts per state (tier); absent when none, unknown texts skipped.
std::map<EntityState, int64_t> entityStateCounts(TavrelStore& store);
std::map<EntityTier, int64_t> entityTierCounts(TavrelStore& store);
int64_t entityCount(TavrelStore& store);

// Deletes the unlocked, non-self entities among the ids (400 per statement, one
// transaction); returns how many went. An empty list reads nothing.
int64_t deleteEntities(TavrelStore& store, const std::vector<int64_t>& ids);

// The unlocked, non-self entities whose canonical name is junk. Changes nothing.
std::vector<int64_t> junkNamedEntityIDs(TavrelStore& store);

// Drops junk aliases from every entity; returns the number of aliases dropped.
int64_t stripJunkAliases(TavrelStore& store);

// Writes each new confidence of an unlocked entity that moves by more than 0.01; returns the
// number of rows changed. An empty map reads nothing.
int64_t setEntityConfidences(TavrelStore& store, const std::map<int64_t, double>& confidences);

}  // namespace tavrel::store
