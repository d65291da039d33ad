// Snapshot rows: one record of snapshots.jsonl becomes one row of the raw table `snapshots`
// and one `snapshot_blocks` row per block on screen; a record of blocks.jsonl becomes a
// block row of the native raw append; and older snapshot rows get the four fields later
// capture versions added (url_key, sub_key, sub_from, excluded) from a one-time backfill.
//
// A snapshot record holds the objects "app", "window", "focus", "selection", "cost" and
// "delta", the array "block_ids", and the objects "flags", "regions" and "parents" keyed by a
// block's position in "block_ids" as a decimal string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "engine-store/raw_append.h"
#include "engine-store/store_access.h"

namespace tavrel::ingest {
class ScreenImport;
}

namespace tavrel::ingest::RawImport {

// The 31 columns of a snapshot row, in order (thing_id is the derivation's).
const std::vector<engine::StoreIdentifier>& snapshotColumns();
// The columns of a snapshot_blocks row, in order.
const std::vector<engine::StoreIdentifier>& snapshotBlockColumns();

// Inserts the snapshot row, its block rows and its block marks; 1 when inserted, 0 when a
// snapshot with the same id is stored in an attached raw month (then nothing is written).
// Throws IngestError::malformed for keys of the wrong type.
int64_t insertSnapshot(const engine::EngineWriter& writer, const engine::MaskedText& runID,
                       const engine::PyJSONObject& record);

// url_key, sub_key and sub_from of "window", and excluded: NULL unless "excluded" is truthy,
// then "exclusion" when truthy, else "yes".
std::vector<engine::StoreValue> v2Fields(const engine::PyJSONObject& record);

// A blocks.jsonl record as a block row of the native raw append. Throws
// "<rel>:<seq>: a line that is not a JSON object" or "<rel>:<seq>: no block_id".
engine::StoreRawBlock normalizedBlock(const engine::PyJSON& record, const std::string& rel,
                                      int64_t seq);
// The payload size of a block row: UTF-8 bytes of each text value, 8 for any other value.
// Throws "raw block size overflow".
int64_t blockBytes(const engine::StoreRawBlock& block);

// The one-time backfill of the v2 fields from the already imported part of each run's
// snapshots.jsonl, for runs whose first capture line carries a truthy "url_key". None when
// the store's "v2_backfill" marker is "1" or nothing exists at `runsRoot`; else the number of
// rows filled in.
std::optional<int64_t> backfillV2(const engine::EngineWriter& writer, const ScreenImport& importer,
                                  const std::string& runsRoot);

}  // namespace tavrel::ingest::RawImport
