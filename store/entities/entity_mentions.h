// Entity mentions: which captured moments name which entity, and the reads over them.
//
// An entity has at most one mention per moment (the pair entity, snapshot is the key). A
// repeated sighting in the same moment replaces the stored details and leaves the entity's
// counters alone; a new pair also adds one to the entity's `mentions_since_build` (the page
// builder's counter), remembers the mention's session as `last_mention_session_id` and moves
// `last_seen_at` forward to the sighting's time.
//
// Breadth weighs an entity by how many different session keys its mentions span: `keys`
// over every mention that is not media, `relationalKeys` over the authored and conversation
// ones; mentions without a session count for nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/database.h"
#include "store/records/entity_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct MentionBreadth {
  int64_t keys = 0;
  int64_t relationalKeys = 0;
  bool operator==(const MentionBreadth&) const = default;
};

// Records the mention (replacing the details of the same pair); true when the pair is new.
// The entity and the snapshot must exist (the database's foreign-key error otherwise).
bool addMention(platform::Database& db, const EntityMentionRecord& mention,
                std::optional<int64_t> seenAt);
bool addMention(TavrelStore& store, const EntityMentionRecord& mention,
                std::optional<int64_t> seenAt);

// The entity's `limit` mentions in the moments captured last (newest first, ties by the
// higher snapshot id), and the same as snapshot ids.
std::vector<EntityMentionRecord> mentions(TavrelStore& store, int64_t entityID, int64_t limit);
std::vector<int64_t> mentionSnapshotIDs(TavrelStore& store, int64_t entityID, int64_t limit);

int64_t mentionCount(TavrelStore& store, int64_t entityID);
// Mention counts of the given entities; entities without a mention are absent. The ids are
// bound in chunks, so any number of them is accepted.
std::map<int64_t, int64_t> mentionCounts(TavrelStore& store, const std::vector<int64_t>& entityIDs);
// The entity's page counter; 0 for an unknown entity.
int64_t mentionsSinceBuild(TavrelStore& store, int64_t id);

// At most `limit` sessions mentioning the entity (started at or after `since` when given),
// latest start first, ties by the higher session id.
std::vector<int64_t> sessionsMentioning(TavrelStore& store, int64_t entityID,
                                        std::optional<int64_t> since, int64_t limit);
// The entities mentioned in a session, ascending.
std::vector<int64_t> coMentionedEntityIDs(TavrelStore& store, int64_t sessionID);

MentionBreadth mentionBreadth(platform::Database& db, int64_t entityID);
MentionBreadth mentionBreadth(TavrelStore& store, int64_t entityID);

}  // namespace tavrel::store
