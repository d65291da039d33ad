// Derivation: the raw capture rows become things and observations.
//
// - every snapshot gets a thing (its thing_id; 0 for the lock screen) and one "seen"
//   observation, then its typed observations (typed_text.h);
// - every click is marked derived, and a click on an actionable control becomes an "acted"
//   observation, unless it repeats the same spot within half a second;
// - every journal alert whose snapshot already has a thing becomes an "acted" (within 5 s of
//   a click) or "arrived" observation.
// Observations are unique on (verb, moment, ref) and inserted or ignored, so deriving again
// adds nothing. The work is cut into steps of at most 256 rows of one phase within a time
// budget; a Slice carries one pass's position from step to step:
//
//   Derive::Slice slice;
//   while (store.write([&](const EngineWriter& w) {
//     return Derive::step(w, importer, stats, slice, 0.020);
//   })) {}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine-store/store_access.h"
#include "ingest/capture/raw_import.h"
#include "ingest/ingest_stats.h"
#include "ingest/thing_identity.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Derive {

// Where a click landed: bundle identifier (when text) and the position rounded half to even.
struct ClickKey {
  std::optional<std::string> bundle;
  int64_t x = 0;
  int64_t y = 0;
  friend auto operator<=>(const ClickKey&, const ClickKey&) = default;
};

// One derivation pass's position.
struct Slice {
  int phase = 0;  // 0 snapshots, 1 clicks, 2 alerts, 3 done
  std::map<ClickKey, double> lastClick;
  std::optional<std::vector<engine::StoreValue>> afterAlert;  // t, run_id, seq
  bool seededClicks = false;
};

// One batch of the slice's phase within `budget` seconds; true while work remains.
bool step(const engine::EngineWriter& writer, const ScreenImport& importer, IngestStats& stats,
          Slice& slice, double budget);

int64_t deriveSnapshots(const engine::EngineWriter& writer, const ScreenImport& importer,
                        IngestStats& stats, const std::vector<engine::StoreRow>& rows,
                        const std::optional<IngestWorkDeadline>& deadline);
int64_t deriveClicks(const engine::EngineWriter& writer, IngestStats& stats,
                     const std::vector<engine::StoreRow>& rows,
                     std::map<ClickKey, double>& lastClick,
                     const std::optional<IngestWorkDeadline>& deadline);
int64_t deriveAlerts(const engine::EngineWriter& writer, IngestStats& stats,
                     const std::vector<engine::StoreRow>& rows,
                     const std::optional<IngestWorkDeadline>& deadline);

// The thing of a snapshot row (text cells only; others count as absent).
ThingIdentity snapshotThing(const engine::StoreRow& row);
// Inserts or updates the thing of a snapshot; its id. `cache` maps keys to ids for a batch.
int64_t upsertThing(const engine::EngineWriter& writer, std::map<std::string, int64_t>& cache,
                    const ThingIdentity& identity, const engine::StoreRow& row);

}  // namespace Derive
}  // namespace tavrel::ingest
