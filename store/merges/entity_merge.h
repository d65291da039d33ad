// Merging two entities: the removed entity's mentions, typed links, aliases, confidence,
// seen times, page counter and merge suggestions move to the entity that stays, and the
// removed entity's row is deleted.
//
// `mergeEntities` works on an open connection inside a transaction the caller already
// holds (a schema migration, or a write of the entity store), and never opens one of its
// own: a merge that throws leaves the caller's transaction to roll back whole.
//
// It touches only `entities`, `entity_mentions`, `entity_links` and
// `entity_merge_suggestions`. Other rows that name the removed entity follow the schema's
// delete rules (full-text row, fact links, facts, lane projects, call speakers).
#pragma once

#include <cstdint>
#include <string>

#include "platform/database.h"

namespace tavrel::store {

// Merges entity `remove` into entity `keep`, in this order: mentions copied to `keep` (a
// snapshot `keep` already mentions keeps `keep`'s row) and deleted; links re-keyed to
// `keep` (a link between the two is dropped; a link landing on an existing row adds its
// weight and its evidence ids, the evidence keeping the last 20); `remove`'s name and
// aliases appended to `keep`'s aliases where their keys are new; `keep` takes the larger
// confidence, the earlier first and later last sighting, and a page counter of at least 3;
// suggestions naming `remove` re-pointed to `keep`; the `remove` row deleted.
//
// Does nothing when `keep` equals `remove`. Throws StoreError::notFound("entities",
// remove) when either row is missing, before writing anything, and the database error of
// any failing statement.
void mergeEntities(platform::Database& db, int64_t keep, int64_t remove);

// The columns of `entity_mentions` that a merge carries besides `entity_id` and
// `snapshot_id`: those of "session_id", "surface", "weight", "source_class", "located"
// that the table has now, in that order, joined with ", ". Read at each call, since older
// shapes of the table (during migrations) lack the later columns.
std::string mentionCarryColumns(platform::Database& db);

}  // namespace tavrel::store
