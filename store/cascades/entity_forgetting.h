// Forgetting entities, and the forgotten name keys that keep them forgotten.
//
// Forgetting deletes the entity with everything hanging on it (the schema cascades to its
// mentions, links, merge suggestions and fact links, and clears references from facts, call
// speakers and flow lanes), detaches follow-ups and work items that name it as their
// counterpart, drops its queued page job, retires the model decisions made about it, and
// asks linked entities' pages to be rebuilt. Each of its name keys is remembered with the
// time of forgetting, unless the key still belongs to another entity.
//
// Admission later asks whether a name it found is forgotten, giving the time the name was
// seen: a name seen at or before the forgetting stays forgotten, one seen later is free. For
// `isForgotten` a key also stops counting while an entity exists that the key lands on:
//
//   landing: e.type = T and (e.normalized_key = K or K among e's normalized aliases)
//            or, for T other than person, e is not a person and e.normalized_key = K
//
// so the four non-person types share one space of canonical keys, while a person's key lands
// on persons only. Forgotten keys are never deleted; forgetting again moves the time later.
//
// The entity's page and names leave the disk as a forgotten moment's text does: secure
// deletes in the full-text index, then a truncating checkpoint after the commit, whose
// outcome comes back with the result (store/secure_forgetting.h). Its name keys stay, in
// `forgotten_entities`: they are what keeps it forgotten.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/memory_records.h"
#include "store/secure_forgetting.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// What the landing condition compares the entity's keys with: a bound value, or the key
// column of a `forgotten_entities` row aliased f.
enum class LandingKey { placeholder, forgottenKey };

struct LandingRow {
  // An SQL condition over an `entities` row aliased e; built only from fixed texts.
  std::string sql;
  // The arguments the condition takes, to append after the caller's: the type's text, then
  // (for a placeholder) the key once per use in the condition.
  platform::StatementArguments arguments(const std::string& key) const;

  EntityType type = EntityType::person;
  LandingKey keyKind = LandingKey::placeholder;
};

// The landing condition above for keys of `type`. Pure.
LandingRow landingRow(EntityType type, LandingKey key);

// What forgetting an entity did: whether its row was deleted, and whether the compaction
// after it finished (none runs when no entity had the id).
struct ForgottenEntity : CompactionOutcome {
  bool deleted = false;
};

// Forgets the entity at time `at`, in one transaction; `deleted` false when no entity has the
// id. Throws StoreError::invalidArgument("the page about you cannot be forgotten") for the
// self entity, writing nothing.
ForgottenEntity forgetEntity(TavrelStore& store, int64_t id, int64_t at);

// Whether one of the names' keys was forgotten at or after `seenAt` (under any type) and no
// entity exists that the key lands on for `type`. Names without a key: false, no read.
bool isForgotten(TavrelStore& store, const std::vector<std::string>& names, EntityType type,
                 int64_t seenAt);

// The names' keys forgotten at or after `seenAt`, under any type, taken or not.
std::set<std::string> forgottenKeys(TavrelStore& store, const std::vector<std::string>& names,
                                    int64_t seenAt);

// Every forgotten key, by id.
std::vector<ForgottenEntityRecord> exportForgottenEntities(TavrelStore& store);

}  // namespace tavrel::store
