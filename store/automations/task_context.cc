#include "store/automations/task_context.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/automations/tasks.h"
#include "store/automations/whole_surface.h"
#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/memory/followups.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

namespace {

constexpr int64_t kKnownEntities = 500;
constexpr size_t kWriteBackItems = 12;
constexpr double kContextMentionWeight = 0.6;

std::string fold(std::string_view s) {
  return platform::folded(s, platform::FoldOptions{true, true, false});
}

bool isBlank(const std::string& s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

}  // namespace

bool writeTaskBack(TavrelStore& store, int64_t taskID, const std::vector<std::string>& notDone,
                   int64_t at) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute("INSERT OR IGNORE INTO task_writebacks (task_id, written_at) VALUES (?, ?)",
               {taskID, at});
    if (db.changesCount() != 1) return false;
    std::optional<platform::Row> row = db.fetchOne("SELECT * FROM tasks WHERE id = ?", {taskID});
    std::optional<TaskRecord> t = row ? taskFromRow(*row) : std::nullopt;
    if (!t) return false;
    std::optional<int64_t> anchor;
    for (int64_t id : t->contextSnapshotIDs) {
      bool found = false;
      try {
        found = db.fetchOne("SELECT 1 FROM snapshots WHERE id = ?", {id}).has_value();
      } catch (const std::exception&) {
        // A failed probe counts as a missing moment.
      }
      if (found) {
        anchor = id;
        break;
      }
    }
    if (!anchor) return true;
    const size_t n = std::min(notDone.size(), kWriteBackItems);
    for (size_t i = 0; i < n; ++i) {
      const std::string& item = notDone[i];
      if (isBlank(item)) continue;
      const std::string key = FactKey::make(item);
      if (isFollowupRefused(db, {key})) continue;
      FollowupRecord f = FollowupRecord::make({.kind = FollowupKind::todo,
                                               .text = item,
                                               .owner = "me",
                                               .status = FollowupStatus::open,
                                               .snapshotID = *anchor,
                                               .createdAt = at,
                                               .updatedAt = at,
                                               .textKey = key,
                                               .seenCount = 1,
                                               .lastSeenAt = at,
                                               .provenance = Provenance::inferred});
      platform::insertRecord(db, f);
    }
    return true;
  });
}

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
