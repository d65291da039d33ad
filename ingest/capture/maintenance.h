// Derivation maintenance: store-wide repairs that keep derived things and observations
// consistent with changed key rules or changed raw rows, each run inside one store write.
//
// - rekeyThings: moves snapshots (and their observations) whose thing key changed to the
//   right thing, recounts the things involved and deletes things left empty; once per key
//   rules version (meta "thing_rules").
// - markOCRSeen: gives older "seen" observations of OCR snapshots the OCR evidence and
//   marker; once (meta "ocr_seen").
// - reset: deletes everything derived, so derivation starts over from the raw rows.
// - rederiveTyped: derives all typed observations again.
// - setDirtyFrom: lowers the moment from which the episode stage rebuilds (meta
//   "dirty_from").
#pragma once

#include "engine-store/store_access.h"
#include "ingest/ingest_stats.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Derive {

void rekeyThings(const engine::EngineWriter& writer, IngestStats& stats);
void markOCRSeen(const engine::EngineWriter& writer, IngestStats& stats);
void reset(const engine::EngineWriter& writer);
void rederiveTyped(const engine::EngineWriter& writer, const ScreenImport& importer,
                   IngestStats& stats);
// Lowers meta "dirty_from" to t (an unparsable stored value fails as PyFloatText does).
void setDirtyFrom(const engine::EngineWriter& writer, double t);

}  // namespace Derive
}  // namespace tavrel::ingest
