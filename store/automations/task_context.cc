#include "store/automations/task_context.h"

#include <string>
#include <vector>

#include "platform/text.h"
#include "store/automations/tasks.h"
#include "store/automations/whole_surface.h"
#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

namespace {

constexpr int64_t kKnownEntities = 500;
constexpr double kContextMentionWeight = 0.6;

std::string fold(std::string_view s) {
  return platform::folded(s, platform::FoldOptions{true, true, false});
}

}  // namespace

int64_t observeEntitiesInTaskContext(TavrelStore& store, int64_t taskID) {
  std::optional<TaskRecord> t = task(store, taskID);
  if (!t || t->contextSnapshotIDs.empty()) return 0;
  std::vector<SnapshotRecord> moments = snapshots(store, t->contextSnapshotIDs);
  if (moments.empty()) return 0;
  std::vector<EntityRecord> known =
      entities(store, std::nullopt, kKnownEntities, EntityTier::entity);
  std::vector<std::string> names;
  names.reserve(known.size());
  for (const EntityRecord& e : known) names.push_back(fold(e.canonicalName));

  int64_t added = 0;
  for (const SnapshotRecord& moment : moments) {
    if (!moment.id) continue;
    const std::string text = fold(moment.text);
    for (size_t i = 0; i < known.size(); ++i) {
      const EntityRecord& e = known[i];
      // The byte test on folded texts keeps the whole-word search to pairs that can match.
      if (!e.id || names[i].empty() || text.find(names[i]) == std::string::npos) continue;
      if (!containsWholeSurface(e.canonicalName, moment.text)) continue;
      EntityMentionRecord mention;
      mention.entityID = *e.id;
      mention.snapshotID = *moment.id;
      mention.sessionID = moment.sessionID;
      mention.surface = e.canonicalName;
      mention.weight = kContextMentionWeight;
      mention.sourceClass = SourceClass::work;
      mention.located = true;
      if (addMention(store, mention, moment.capturedAt)) ++added;
    }
  }
  return added;
}

}  // namespace tavrel::store
