// The connection's temporary objects: views that union each raw table over the attached
// months (with memory.db's overlays applied), the block_runs view, and the tombstone
// triggers that keep forgotten terms out of new rows.
//
// In the split layout the engine's stages query `snapshots`, `blocks` and the other raw
// tables by their plain names; these TEMP views make that work (oldest month first, the
// current month last; a column missing from an older file reads as NULL). A snapshot's
// thing_id comes from main.snapshot_things when it has a row there; a click or journal row
// counts as derived when main.derived_rows names it.
//
// Tombstone triggers: on a raw table, BEFORE INSERT/UPDATE ... RAISE(IGNORE) drops a row
// that would bring a forgotten term back; on a memory table, AFTER INSERT/UPDATE deletes the
// row when a key column holds one and scrubs the other content columns that hold one (meta's
// "resume_runs" row excepted). They call tavrel_tomb_hit and tavrel_tomb_scrub.
//
// Runs on the store's serial queue, outside any transaction. Names are quoted as SQL
// identifiers; schema names (validated) are written unquoted.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/database.h"

namespace tavrel::engine::StoreTemp {

// The columns of a table in a schema, in order; empty when it does not exist there.
std::vector<std::string> columns(platform::Database& db, const std::string& schema,
                                 const std::string& table);
// The primary-key columns and those of every unique index.
std::set<std::string> keyColumns(platform::Database& db, const std::string& schema,
                                 const std::string& table);
// CREATE TEMP VIEW of one raw table over `sources` (not empty, oldest first).
std::string view(platform::Database& db, const std::string& table,
                 const std::vector<std::string>& sources);
// CREATE TEMP TRIGGER statements for every table of a schema.
std::vector<std::string> triggers(platform::Database& db, const std::string& schema);
// Removes the temp views of raw tables and block_runs and the tavrel_tomb_ triggers.
void drop(platform::Database& db);
void create(platform::Database& db, bool split, const std::vector<std::string>& rawSources,
            bool tombstones);

}  // namespace tavrel::engine::StoreTemp
