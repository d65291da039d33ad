// The native raw append path: a capture run imported one file per step.
//
// snapshots.jsonl, clicks.jsonl, signals.jsonl and capture.jsonl are imported in place, each
// through an open descriptor whose identity is checked during the read, in one write with
// its cursor saved in the next. blocks.jsonl, the bulk of a run, is read into a prepared
// batch (at most 512 rows and 1 MiB of payload) that the engine store commits on its own
// connection (its raw append); the file's cursor is saved only after that commit was
// reported. A run whose five files are unchanged since its last complete import is skipped
// through the run memo after five stat calls.
//
//   auto run = nativeRunStart(importer, folder, stats);   // none: unchanged, skipped
//   while (run && run->fileIndex < 5) {
//     NativeStep step = nativeRunStep(importer, *run, nullptr);
//     if (step.append) {   // the store commits the batch, then:
//       stats += nativeBlocksCommitted(importer, *step.append, insertedRows);
//     }
//     nativeRunNote(importer, *run);
//   }
//
// Every operation runs on the engine actor; store reads and writes go through the store's
// read and write. Errors leave nothing that their own transactions did not commit.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine-store/raw_append.h"
#include "ingest/capture/raw_import.h"
#include "ingest/capture/run_memo.h"

namespace tavrel::ingest {

namespace RawImport {

// The most block rows and payload bytes of one batch.
inline constexpr int64_t batchRows = 512;
inline constexpr int64_t batchBytes = int64_t{1} << 20;

// One run on the native path, shared by the pass and its prepared batch.
struct NativeRun {
  struct Seen {
    ScreenRunMemo::Files files;
    std::string layout;
  };
  std::string dir;
  std::string runID;
  std::optional<Seen> seen;               // from the run memo when the run started
  int fileIndex = 0;                      // the next of TavrelIngest::runFiles; 5 when all are done
  bool didWrite = false;                  // a file step of this run completed
  bool durable = true;                    // every saved cursor read back as written
  std::map<std::string, Cursor> cursors;  // by file name

  // Keeps the rows' cursors; moves past the file when it has no more.
  void accept(const RunRows& rows);
};

}  // namespace RawImport

// One prepared batch of block rows for the store's raw append.
struct IngestRawAppendRequest {
  engine::StoreRawAppendRequest write;
  std::shared_ptr<RawImport::NativeRun> run;
  RawImport::RunRows progress;  // the blocks cursor the batch advances to
};

namespace RawImport {

// The result of one step: a batch for the store to commit, or a step done in place.
struct NativeStep {
  std::optional<IngestRawAppendRequest> append;
  std::optional<IngestStats> imported;
};

}  // namespace RawImport

// Starts a run; none when the run memo finds its files unchanged (then zero counters are
// added for its existing files).
std::shared_ptr<RawImport::NativeRun> nativeRunStart(ScreenImport& importer, const std::string& dir,
                                                     IngestStats& stats);
// Imports the run's next file in place, or prepares its blocks batch.
RawImport::NativeStep nativeRunStep(ScreenImport& importer,
                                    const std::shared_ptr<RawImport::NativeRun>& run,
                                    const RawImport::Observe& observe);
// Reads the new lines of blocks.jsonl into a batch.
IngestRawAppendRequest prepareNativeBlocks(ScreenImport& importer,
                                           const std::shared_ptr<RawImport::NativeRun>& run,
                                           const RawImport::Observe& observe);
// After the store committed a batch with `inserted` new rows: saves its cursor and answers
// the step's statistics.
IngestStats nativeBlocksCommitted(ScreenImport& importer, const IngestRawAppendRequest& request,
                                  int64_t inserted);
// Tells the run memo about a finished run; never fails.
void nativeRunNote(ScreenImport& importer, const RawImport::NativeRun& run);

}  // namespace tavrel::ingest
