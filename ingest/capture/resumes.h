// Resume snapshots: windows shown again after capture resumed.
//
// When capture resumes, the capture process logs a "snap" event for the frontmost window but
// may write no snapshot for it ("written" false). For such events of a window whose previous
// snapshot was frontmost and had ended by then, a resume snapshot is written: a copy of that
// previous snapshot (same blocks, a delta with nothing added, removed or changed), starting
// at the event's moment and ending at the next thing that happened (the run's stop, the
// window's next snapshot, an app switch, or another window coming to the front). Resume
// snapshots then take part in derivation like any other snapshot.
//
// Each run is handled once, when it has stopped (or a newer run exists) and every run file
// that exists was imported to its end; its id then goes into meta "resume_runs", whether it
// yielded resume snapshots or not. rebuild and rebuildDone run in the import's prepare writes:
//
//   Resumes::Handled handled = Resumes::rebuild(writer, importer);   // first write
//   ...                                                               // rekey, OCR marks
//   Resumes::rebuildDone(writer2, handled, stats);                    // second write
//
// Run files are opened non-blocking and must be regular files (IngestFiles::RegularFile).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "engine-store/store_access.h"
#include "ingest/ingest_stats.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Resumes {

// The runs handled by one rebuild: `done` holds the ids already recorded plus the new ones,
// `runs` the new ones in run id order with whether their events were processed.
struct Handled {
  std::set<std::string> done;
  std::vector<std::pair<std::string, bool>> runs;
};

// The byte strings of which a capture.jsonl line must contain one to be parsed:
// "ev": "snap", "ev": "app_switch", "ev": "start" and "ev": "stop".
const std::vector<std::string>& eventMarkers();

// Processes every ready run not yet in "resume_runs" (see the file comment). Throws
// IngestError (malformed data, unreadable run files) and store errors.
Handled rebuild(const engine::EngineWriter& writer, const ScreenImport& importer);

// Records the handled runs in "resume_runs", drops the pane rows that the new snapshots make
// stale, lowers "dirty_from" to the earliest resume and sets "resumed_snapshots". Nothing
// when no run was handled.
void rebuildDone(const engine::EngineWriter& writer, const Handled& handled, IngestStats& stats);

// Writes the resume snapshots of one run (a row with run_id, dir, t_stop, t_last) from its
// capture.jsonl at `capturePath`; false when the run had no events to process.
bool ofRun(const engine::EngineWriter& writer, const engine::StoreRow& run,
           const std::string& capturePath);

// Inserts a copy of snapshot `contentID` as `resumeID`, re-timed to [start, end] with the snap
// event's trigger, cost and quality, and copies its block rows; the rows inserted (0 when a
// snapshot with that id exists in any raw month).
int64_t insertResume(const engine::EngineWriter& writer, const engine::MaskedText& contentID,
                     const std::string& resumeID, const engine::PyJSONObject& event, double start,
                     double end);

}  // namespace Resumes
}  // namespace tavrel::ingest
