// Data steps shared by the entity-key migrations ("v4", "v5", "v8"): rewriting every
// entity's normalised key and alias keys, and merging entities that share a type and a key.
// Internal to the migration bodies.
#pragma once

#include "platform/database.h"

namespace tavrel::store::schema {

// Recomputes `normalized_key` (EntityNaming::normalize of `canonical_name`) and
// `normalized_aliases_json` for every entity. An empty key is written as '' when
// `emptyKeyAsNull` is false ("v4") and as NULL when it is true ("v8"). Throws when a row's
// id, name or alias list cannot be read as integer, text or NULL text.
void backfillEntityKeys(platform::Database& db, bool emptyKeyAsNull);

// Merges, for every (type, normalized_key) held by more than one entity (in order of type
// then key), every other entity into the one with the smallest id, in ascending id order.
void mergeEntitiesSharingTypeAndKey(platform::Database& db);

}  // namespace tavrel::store::schema
