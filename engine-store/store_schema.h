// The engine store's file format: every table, index, trigger and full-text table of the
// memory database and of a monthly raw database, the named migrations that create them,
// and the per-table metadata through which the rest of the store treats tables generically.
//
// Two migration lists, each applied by the access layer's migrator (platform/migrator.h),
// once per identifier, in order, each in its own transaction with its record:
//   memory: e001-oracle-memory ... e008-decision-producer, on memory.db (or on the single
//           file or in-memory database, after the raw list);
//   raw:    r001-oracle-raw, r002-fts-secure-delete, r003-block-marks, on every raw month
//           file as it is prepared (and on main of a single-file or in-memory store).
// The scripts' ALTER TABLE statements are not repeatable, so a migration must never run
// twice; the migrator's record guarantees that.
//
// Metadata:
//   rawKeys      the raw tables with the columns that identify a row across month files;
//   columns      per table, its content columns (text, json, wire) and structural ones;
//   structuralJSONKeys   JSON keys whose values are structure, never content;
//   contentRowGuard      the condition that protects meta's "resume_runs" row.
// Everything here is static and immutable after its thread-safe first use.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/migrator.h"

namespace tavrel::engine {

// How a content column is read when it is searched for a forgotten term; the integer values
// are what the tombstone triggers pass to the SQL functions.
enum class ContentKind { text = 0, json = 1, wire = 2 };
std::optional<ContentKind> contentKind(int64_t value);

namespace StoreSchema {

platform::DatabaseMigrator memoryMigrator();
platform::DatabaseMigrator rawMigrator();

// The identifiers of the two lists, in order.
const std::vector<std::string>& memoryMigrationIdentifiers();
const std::vector<std::string>& rawMigrationIdentifiers();

// The text of e006, assembled from its fragments once.
const std::string& pellSpend();
// The body of the persistent and the temporary block_runs view.
std::string_view blockRunsBody();
// The body of r003: block_marks, block_runs, the dropped index and the back-fill.
void migrateBlockMarks(platform::Database& db);

// The raw tables, in the order temporary views are made, with their key columns.
const std::vector<std::pair<std::string, std::vector<std::string>>>& rawKeys();
// The key columns of a raw table (exact name), or nothing for any other name.
std::optional<std::vector<std::string>> rawKey(std::string_view table);

struct Columns {
  std::vector<std::string> text, json, wire, structural;
  // The content columns present in `present`: text, then json, then wire, each in
  // declaration order. Structural columns are never returned.
  std::vector<std::pair<std::string, ContentKind>> content(
      const std::set<std::string>& present) const;
};
// The content table: one entry per declared table.
const Columns* columns(std::string_view table);
size_t declaredTableCount();

const std::set<std::string>& structuralJSONKeys();

// " AND <row>\"key\" NOT IN ('resume_runs')" for meta, empty for every other table.
std::string contentRowGuard(std::string_view table, std::string_view row);

}  // namespace StoreSchema

}  // namespace tavrel::engine
