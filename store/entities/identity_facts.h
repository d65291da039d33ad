// The person's identity profile: short facts about the person the memory serves (role,
// projects, goals, preferences, habits, style, relationships, identity), each with its
// provenance, confidence and whether the person locked it.
//
// The same fact is never stored twice in a category: two facts are the same when their
// texts have the same key (EntityNaming::normalize). An automatic write never changes a
// locked fact, and while the person has locked a fact in a category, a new fact that is
// neither confirmed nor locked is held at `kContradictableConfidence` at most, since it may
// contradict the person's own.
//
// A confirmed fact that the person later unlocks is protected no more: unlocking is how the
// person hands a fact back to the memory, so the upsert protects exactly the locked rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

inline constexpr double kContradictableConfidence = 0.5;

// At most `limit` facts of at least `minConfidence` (of `category` when given): confirmed
// first, then by confidence, most recent update, oldest row.
std::vector<IdentityFactRecord> identityFacts(TavrelStore& store, double minConfidence,
                                              std::optional<IdentityCategory> category,
                                              int64_t limit);

// Inserts the fact, or rewrites the same fact of the category (new wording wins); returns the
// row written, none when that fact is locked (nothing written).
std::optional<int64_t> upsertIdentityFact(TavrelStore& store, const IdentityFactRecord& fact);

// Lowers an unlocked fact's confidence; a locked or missing fact is left alone.
void retireIdentityFact(TavrelStore& store, int64_t id, double confidence, int64_t updatedAt);

// Makes the fact the person's own: the given text, confirmed, locked, confidence 1.
// StoreError::notFound("identity_facts", id) without a row, as for the two below.
void lockIdentityFact(TavrelStore& store, int64_t id, const std::string& fact, int64_t updatedAt);
void setIdentityFactLocked(TavrelStore& store, int64_t id, bool locked, int64_t updatedAt);
void deleteIdentityFact(TavrelStore& store, int64_t id);

}  // namespace tavrel::store
