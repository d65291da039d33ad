// Saved procedures: ways of reaching a kind of goal on a surface, learned from captured
// moments. Each row of "procedures" cites the moments it rests on in `source_snapshot_ids`
// (a JSON array of moment ids); a procedure that cites a forgotten moment goes with it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/database.h"

namespace tavrel::store {

// Inside the caller's write: deletes every procedure whose source list names one of the
// moment ids. Does nothing for an empty list. The ids are bound in chunks of 400, one
// statement per chunk, so that a large forgetting never binds more parameters than SQLite
// accepts. Throws the database error of a failing statement (a source list that is not
// JSON among them); the caller's transaction then rolls back.
void removeProcedures(platform::Database& db, const std::vector<int64_t>& referencing);

}  // namespace tavrel::store
