#include "store/snapshots/deleted_moments.h"

#include <algorithm>
#include <string>

#include "store/snapshots/snapshots.h"

namespace tavrel::store {

DeletedMoments DeletedMoments::read(platform::Database& db, const std::vector<int64_t>& ids) {
  DeletedMoments moments;
  for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
    const platform::StatementArguments args = idArguments(chunk);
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

platform::StatementArguments idArguments(const std::vector<int64_t>& ids) {
  platform::StatementArguments args;
  for (int64_t id : ids) args.append(id);
  return args;
}

std::vector<int64_t> sortedDistinct(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<int64_t> collectIDs(platform::Database& db, const std::string& select,
                                const std::vector<int64_t>& ids,
                                const std::vector<platform::DatabaseValue>& leading,
                                const std::string& tail) {
  std::vector<int64_t> found;
  for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
    platform::StatementArguments args;
    for (const platform::DatabaseValue& v : leading) args.append(v);
    for (int64_t id : chunk) args.append(id);
    for (const platform::Row& row : db.fetchAll(select + placeholders(chunk.size()) + tail, args)) {
      if (auto v = row.getOptionalInt64(size_t{0})) found.push_back(*v);
    }
  }
  return sortedDistinct(std::move(found));
}

void updateInChunks(platform::Database& db, const std::string& statement,
                    const std::vector<int64_t>& ids, const std::string& tail) {
  for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
    db.execute(statement + placeholders(chunk.size()) + tail, idArguments(chunk));
  }
}

}  // namespace tavrel::store
