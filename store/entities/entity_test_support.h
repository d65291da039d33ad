// Fixtures shared by the entity store's tests: entities, sessions and mentions in a migrated
// store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store::enttest {

using memtest::addSnapshot;
using memtest::exec;
using memtest::scalar;

inline EntityRecord makeEntity(EntityType type, const std::string& name, int64_t seen = 1000,
                               EntityTier tier = EntityTier::candidate,
                               const std::string& aliasesJSON = "[]") {
  EntityRecord r;
  r.type = type;
  r.canonicalName = name;
  r.aliasesJSON = aliasesJSON;
  r.confidence = 0.5;
  r.firstSeenAt = seen;
  r.lastSeenAt = seen;
  r.tier = tier;
  return r;
}

inline int64_t addEntity(TavrelStore& store, EntityType type, const std::string& name,
                         int64_t seen = 1000, EntityTier tier = EntityTier::candidate) {
  return insertOrFindEntity(store, makeEntity(type, name, seen, tier)).id;
}

inline int64_t addSession(TavrelStore& store, const std::string& key, int64_t startedAt = 1) {
  SessionRecord s;
  s.startedAt = startedAt;
  s.appBundleID = "com.example.mail";
  s.key = key;
  return openSession(store, s);
}

inline EntityMentionRecord makeMention(int64_t entityID, int64_t snapshotID,
                                       std::optional<int64_t> sessionID = {},
                                       const std::string& surface = "x",
                                       std::optional<SourceClass> cls = {}) {
  EntityMentionRecord m;
  m.entityID = entityID;
  m.snapshotID = snapshotID;
  m.sessionID = sessionID;
  m.surface = surface;
  m.sourceClass = cls;
  return m;
}

}  // namespace tavrel::store::enttest
