#include "store/snapshots/deleted_moments.h"

#include <algorithm>
#include <string>

#include "store/snapshots/snapshots.h"

namespace tavrel::store {

DeletedMoments DeletedMoments::read(platform::Database& db, const std::vector<int64_t>& ids) {
  DeletedMoments moments;
  for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
    platform::StatementArguments args;
    for (int64_t id : chunk) args.append(id);
    const std::string in = placeholders(chunk.size());

    for (const platform::Row& row :
         db.fetchAll("SELECT id, captured_at FROM snapshots WHERE id IN (" + in + ")", args)) {
      moments.capturedAt[row.getInt64("id")] = row.getInt64("captured_at");
    }
    for (const platform::Row& row :
         db.fetchAll("SELECT m.entity_id AS entity, MIN(s.captured_at) AS first\n"
                     "FROM entity_mentions m JOIN snapshots s ON s.id = m.snapshot_id\n"
                     "WHERE m.snapshot_id IN (" +
                         in +
                         ")\n"
                         "GROUP BY m.entity_id",
                     args)) {
      // A mention row may carry a NULL entity (the column allows it); it names no entity.
      std::optional<int64_t> entity = row.getOptionalInt64("entity");
      if (!entity) continue;
      int64_t first = row.getInt64("first");
      auto [it, inserted] = moments.entityEarliestCapture.emplace(*entity, first);
      if (!inserted) it->second = std::min(it->second, first);
    }
  }
  return moments;
}

}  // namespace tavrel::store
