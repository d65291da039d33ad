// The self entity (the entity that stands for the person who uses the app) and the aliases
// added to entities the person locked.
//
// At most one entity carries is_self = 1; making another one the self entity clears the
// flag everywhere else in the same write and locks the new one. Aliases are added by their
// normalised keys (EntityNaming): a surface whose key is the canonical name's, an existing
// alias's or an earlier surface's is not added again, and normalized_aliases_json is
// rewritten from the canonical name and the aliases every time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/entity_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The self entity, or none (any one of them, should several carry the flag).
std::optional<EntityRecord> selfEntity(TavrelStore& store);

// Makes entity `id` the self entity and locks it; every other entity loses the flag. An id
// that names no entity still clears the flag elsewhere, leaving no self entity.
void setSelfEntity(TavrelStore& store, int64_t id);

// Appends the trimmed surfaces whose keys are new to the entity's aliases, in order, and
// rewrites both alias columns. Aliases that are not a JSON array of strings count as none.
// Throws StoreError::notFound("entities", id) without writing.
void addAliasesToLockedEntity(TavrelStore& store, int64_t id,
                              const std::vector<std::string>& surfaces);

}  // namespace tavrel::store
