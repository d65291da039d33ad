#include "store/automations/procedures.h"

#include "store/snapshots/snapshots.h"

namespace tavrel::store {

namespace {
constexpr size_t kProcedureChunk = 400;
}  // namespace

void removeProcedures(platform::Database& db, const std::vector<int64_t>& referencing) {
  for (const auto& chunk : chunks(referencing, kProcedureChunk)) {
    platform::StatementArguments args;
    for (int64_t id : chunk) args.append(id);
    db.execute(
        "DELETE FROM procedures\n"
        "WHERE EXISTS (\n"
        "  SELECT 1 FROM json_each(procedures.source_snapshot_ids)\n"
        "  WHERE value IN (" +
            placeholders(chunk.size()) +
            ")\n"
            ")",
        args);
  }
}

}  // namespace tavrel::store
