// Run file redaction: when captured moments are erased, the lines that hold them are blanked
// in the capture run's files, in place.
//
// A blanked line keeps its length and its newline and holds only spaces, so each file keeps
// its length, every other line its bytes and offsets, and the import cursors and line
// numbers (seq) stay valid. Lines are chosen per file:
//   snapshots.jsonl  "id" a string among the erased snapshots; without a string "id", the
//                    "end" of an end marker
//   blocks.jsonl     "block_id" a string among the erased blocks
//   clicks.jsonl, signals.jsonl
//                    the line number among the erased lines of that file
//   capture.jsonl    the line number among the erased journal lines, or a "snap" event of an
//                    erased snapshot
// Only complete lines found by the initial read are touched: blank and unparsable lines are
// left alone (and keep their numbers), and bytes the capture appends meanwhile are never
// written. Every file is opened non-blocking and must be a regular file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine-core/py_json.h"
#include "ingest/erase/run_erase_plan.h"

namespace tavrel::ingest {

namespace IngestRedact {

// Whether a complete, parsed line (1-based number, value) is to be blanked.
using LineRule = std::function<bool(int64_t line, const engine::PyJSON& value)>;

// Blanks the chosen lines of the five run files of a folder; the number of lines blanked.
// A missing file is skipped. Throws IngestError::unreadable naming the file; lines blanked
// before the failure stay blanked.
int64_t run(const std::string& runFolder, const RunFileErasure& erasure);

// Blanks the lines of one file that the rule chooses and flushes them to stable storage;
// the number of lines blanked. With nothing chosen the file is not opened for writing.
// Throws IngestError::unreadable(path, reason).
int64_t blank(const std::string& path, const LineRule& rule);

}  // namespace IngestRedact

namespace RunFiles {
// 0 unless the erasure names an item and the run folder exists and is a folder; else the
// lines IngestRedact::run blanked there (its errors pass on).
int64_t blank(const std::string& runDirectory, const RunFileErasure& erasure);
}  // namespace RunFiles

}  // namespace tavrel::ingest
