// What forgetting needs to know about moments before their rows go, and the statements over
// lists of ids that its steps (and the chronicle's staleness walk) run.
//
// Deleting moments takes their entity mentions with them (the schema cascades), so the
// capture times that decide whether a confirmed entity page was built from forgotten
// moments are read first, inside the same write, into a `DeletedMoments`.
//
// Lists of ids are bound as IN lists of one "?" per id, `kForgettingChunkSize` ids a
// statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/database.h"

namespace tavrel::store {

// Lists of ids bound into IN lists while forgetting are cut into chunks of this many.
inline constexpr size_t kForgettingChunkSize = 400;

struct DeletedMoments {
  // Moment id -> its `captured_at`, for the moments whose rows still existed.
  std::map<int64_t, int64_t> capturedAt;
  // Entity id -> the earliest `captured_at` among the given moments that mention it.
  std::map<int64_t, int64_t> entityEarliestCapture;

  // Inside the caller's write, before the moments are deleted: reads both maps for `ids`,
  // in chunks of 400. Ids without a row contribute nothing. Throws the database error of a
  // failing statement.
  static DeletedMoments read(platform::Database& db, const std::vector<int64_t>& ids);
};

// ---- Statements over lists of ids (inside the caller's write)

// The ids bound one after the other.
platform::StatementArguments idArguments(const std::vector<int64_t>& ids);

// The ids, distinct and ascending.
std::vector<int64_t> sortedDistinct(std::vector<int64_t> ids);

// Runs `select` (ending in an open IN list) + placeholders + `tail` once per chunk of `ids`,
// with `leading` arguments bound before each chunk, and gathers the first column of every row:
// distinct, ascending. NULL values are left out.
std::vector<int64_t> collectIDs(platform::Database& db, const std::string& select,
                                const std::vector<int64_t>& ids,
                                const std::vector<platform::DatabaseValue>& leading = {},
                                const std::string& tail = ")");

// Runs `statement` + placeholders + `tail` once per chunk of `ids`.
void updateInChunks(platform::Database& db, const std::string& statement,
                    const std::vector<int64_t>& ids, const std::string& tail = ")");

}  // namespace tavrel::store
