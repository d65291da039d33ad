// What entity readmission reads to judge a stored entity (is it real, of the right type,
// worth keeping) and the verdict writes that apply its answer.
//
// Reads: the entities due a judgement (never judged first, then the least recently judged),
// their mention statistics (mentions, distinct session keys outside media, distinct session
// keys of authored or conversation mentions, the newest mention), and short windows of text
// around their located mentions. Writes: a retype (which becomes a merge when another entity
// already holds the key in the target's key space, so keys stay unique), a demotion to the
// candidate tier, and the stamp of the admission time. What the person locked, and the self
// entity, are never retyped or demoted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/entity_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct EntityMentionStats {
  int64_t entityID = 0;
  int64_t mentions = 0;
  int64_t sessionKeys = 0;
  int64_t relationalKeys = 0;
  std::optional<int64_t> lastMentionAt{};
  bool operator==(const EntityMentionStats&) const = default;
};

struct EntityEvidence {
  // The window length entityEvidence uses, in characters.
  static constexpr int64_t windowChars = 240;

  int64_t snapshotID = 0;
  std::optional<int64_t> sessionID{};
  std::string appBundleID{};
  std::string surface{};
  std::optional<SourceClass> sourceClass{};
  std::string window{};
  bool operator==(const EntityEvidence&) const = default;
};

// The statistics of the given entities (every entity when none are given), keyed by id;
// existing entities without mentions have zeros. All ids go into one statement; an empty
// list reads nothing.
std::map<int64_t, EntityMentionStats> entityMentionStats(
    TavrelStore& store, const std::optional<std::vector<int64_t>>& ids);
// The statistics of the unlocked entities never admitted, 400 per read.
std::map<int64_t, EntityMentionStats> entityMentionStatsUnjudged(TavrelStore& store);

// At most `limit` unlocked, non-self entities of the types, never admitted first, then by
// admission time and id. Empty types or a limit below 1 read nothing.
std::vector<EntityRecord> entitiesForAdmission(TavrelStore& store,
                                               const std::vector<EntityType>& types, int64_t limit);

// The entity's `limit` heaviest located mentions (newest first among equals) with a window
// of their moment's text; mentions without a surface are dropped.
std::vector<EntityEvidence> entityEvidence(TavrelStore& store, int64_t entityID, int64_t limit);

// The text flattened to single spaces, cut to `chars` characters centred on the first
// occurrence of `surface` (ignoring case and diacritics); the surface itself, cut to `chars`,
// when it does not occur. Never cuts inside a character. Pure.
std::string window(const std::string& surface, const std::string& text, int64_t chars);

// Gives the entity the type, or merges it into the entity that holds its key in the target's
// key space (which keeps its own type); returns the id that now carries it. Locked and self
// entities are left as they are. StoreError::notFound("entities", id) without a row.
int64_t retypeEntity(TavrelStore& store, int64_t id, EntityType to);

// Lowers an unlocked, non-self entity to the candidate tier; whether the tier changed.
bool demoteEntity(TavrelStore& store, int64_t id);

// Stamps the admission time on the entities (400 ids per statement, one transaction).
void markEntityAdmitted(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at);

}  // namespace tavrel::store
