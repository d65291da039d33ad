// The raw import of capture runs: the new lines of a run's five JSON Lines files become rows
// of the current raw month (runs, blocks, snapshots and snapshot_blocks, clicks, signals,
// journal), and each file's cursor is saved in `import_files`, so every line is imported
// once.
//
// File format. Every run file is UTF-8 JSON Lines: one JSON object per line, each ended by
// "\n". The last line may be incomplete while the capture writes it; only complete lines are
// read. A line's number (seq) is its 1-based position in the file, bad lines included; a
// line that is not JSON is a bad line, counted and skipped. A file that shrank below its
// cursor is read again from the start.
//
//   snapshots.jsonl  snapshot records ("id"), and end markers ("end", "t_end")
//   blocks.jsonl     text blocks ("block_id", "kind", "text", "label")
//   clicks.jsonl     mouse clicks ("t", "x", "y", "app", "window_title", "hit", "target", ...)
//   signals.jsonl    system signals ("t", "kind", "state", other keys kept as data)
//   capture.jsonl    capture events ("ev": start, stop, alert, app_switch, no_window,
//                    field_cleared, own_insert, snap, ...)
//
// Bounds. A read takes at most 512 lines, in chunks of at most 1 MiB, and stops at the slice
// deadline after its first line. A line is read whole up to 64 MiB; a complete longer line
// is streamed past without being held and counts as a bad line; a longer unterminated tail is
// left unread (the read reports no more work until the capture ends the line).
//
// Every run file is opened non-blocking and must be a regular file. Errors end the call;
// the caller's write transaction is rolled back, so no row stays and no cursor moves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-store/store_access.h"
#include "ingest/capture/run_cursor.h"
#include "ingest/ingest_stats.h"
#include "platform/clock.h"

namespace tavrel::ingest {

class ScreenImport;

// The work-clock time at which an import slice ends.
struct IngestWorkDeadline {
  const platform::RuntimeClock* clock = nullptr;
  double time = 0;
};

namespace RawImport {

// The longest line read whole; longer lines are bad lines.
inline constexpr int64_t maxLineBytes = int64_t{64} << 20;
// The most lines one read takes, and the chunk size of reads.
inline constexpr int64_t maxLinesPerRead = 512;
inline constexpr int64_t chunkBytes = int64_t{1} << 20;

// A step label and its elapsed work-clock seconds (never negative).
using Observe = std::function<void(const std::string& step, double seconds)>;
// Takes a line (true) or stops before it (false); may throw.
using RecordHandler = std::function<bool(int64_t seq, const engine::PyJSON& record)>;

// What one read of a file gave.
struct NewLines {
  std::string rel;
  std::vector<std::pair<int64_t, engine::PyJSON>> records;  // without a record handler
  int64_t offset = 0;
  int64_t lines = 0;
  int64_t size = 0;
  int64_t bad = 0;
  bool more = false;     // stopped with unread bytes left
  int64_t consumed = 0;  // lines handled by this read, bad ones included
};

// Reads the new complete lines of `path` from the cursor (`offset` and `lines` of an
// import_files row; none: from the start). With `handleFD` (an open descriptor of the path)
// the read checks that the file is not replaced or rewritten meanwhile ("native raw input
// changed during read"); without it the path is opened here. Throws IngestError.
NewLines readLinesSnapshot(const std::optional<engine::StoreRow>& cursor,
                           const ScreenImport& importer, const std::string& path,
                           const std::optional<IngestWorkDeadline>& deadline,
                           const Observe& observe, const RecordHandler* handler,
                           std::optional<int> handleFD = std::nullopt);

// Imports the new lines of the named files of a run folder (in order) into the writer's
// transaction. `singleFile` reads each file through an open descriptor with change
// detection. Adds each file's inserted rows under its name and bad lines under "bad_lines".
RunRows importRun(const engine::EngineWriter& writer, const ScreenImport& importer,
                  const std::string& runFolder, IngestStats& stats, const Observe& observe,
                  const std::vector<std::string>& files, bool singleFile);

// The later of two record times: `current` when truthy, else `value`; both must be numbers
// ("a time that is not a number"); the larger of the two, a tie keeping the first.
engine::PyJSON later(const std::optional<engine::PyJSON>& current, const engine::PyJSON& value);

// Stores every cursor in import_files; a stored row changes only when the position moved or
// new bad lines were found (which add to its running total).
void saveCursors(const engine::EngineWriter& writer, const ScreenImport& importer,
                 const RunRows& rows);

}  // namespace RawImport
}  // namespace tavrel::ingest
