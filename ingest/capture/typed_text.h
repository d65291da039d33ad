// Typed text: what the user typed into an editable field of the frontmost window, recorded
// as `typed` observations of the snapshot's thing.
//
// The capture stores each editable field as a text block; when a field's text changes
// between two snapshots, the later snapshot's delta lists the pair [old block id, new block
// id] under "chg". For each changed input field (at most two per snapshot) the typed ranges
// of the change (typed_ranges.h) are cut from the new text; in multi-line fields, lines that
// were already on screen before the snapshot are left out (their first-seen time comes from
// the full-text index of the blocks and the block runs). The result is masked and cut to 200
// code points.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine-core/py_str.h"
#include "engine-store/store_access.h"
#include "ingest/ingest_stats.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Typed {

// First-seen times of stripped lines (none: never seen), for one derivation pass.
using FirstSeenCache = std::unordered_map<engine::PyStr, std::optional<double>>;

// Derives the typed observations of one snapshot row (see the file comment); counts
// "typed", "typed_skipped_multi" and "typed_skipped_<reason>". Throws IngestError::malformed
// for malformed deltas and blocks, and store errors.
void deriveTyped(const engine::EngineWriter& writer, const ScreenImport& importer,
                 const engine::StoreRow& snapshot, int64_t thingID, IngestStats& stats,
                 FirstSeenCache& cache);

// The typed text of a change, or the reason there is none ("deleted", "replaced",
// "static"); exactly one is set.
std::pair<std::optional<std::string>, std::optional<std::string>> typedText(
    const engine::EngineWriter& writer, FirstSeenCache& cache,
    const std::optional<engine::PyStr>& oldText, const engine::PyStr& newText, double t);

// The earliest time a stripped line was on screen outside OCR text, or none.
std::optional<double> lineFirstSeen(const engine::EngineWriter& writer, FirstSeenCache& cache,
                                    const engine::PyStr& line);

// The (old, new) pairs of a delta's "chg" list. Throws "delta.chg is not a list" and "a
// delta.chg item that is not an [old, new] pair".
std::vector<std::pair<engine::MaskedJSON, engine::MaskedJSON>> chgPairs(
    const engine::MaskedJSON& chg);

}  // namespace Typed
}  // namespace tavrel::ingest
