// Small writes and reads that serve the decision makers and their schedulers outside the
// decision tables: a session's kind (screen or agent), the wiki gate's mention counters beside
// each entity, and the count of jobs finished since a moment (the daily page budget).
#pragma once

#include <cstdint>
#include <optional>

#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Sets the session's kind; a session that already has it is not written, a missing one is no
// error.
void setSessionKind(TavrelStore& store, int64_t id, SessionKind kind);
// The same inside the caller's write transaction.
void setSessionKind(platform::Database& db, int64_t id, SessionKind kind);

// The entity's mentions since its page was built and the count at which the wiki gate last
// decided (each 0 when NULL).
struct EntityMentionCounters {
  int64_t sinceBuild = 0;
  int64_t gate = 0;
  bool operator==(const EntityMentionCounters&) const = default;
};
// None when no entity has the id.
std::optional<EntityMentionCounters> entityMentionCounters(TavrelStore& store, int64_t id);
void setGateMentions(TavrelStore& store, int64_t id, int64_t mentions);

// Finished jobs of the kind claimed at or after `since`.
int64_t completedJobCount(TavrelStore& store, JobKind kind, int64_t since);

}  // namespace tavrel::store
