// The import position of capture run files, shared by the raw import, the native append
// path and the run memo.
//
// A run folder holds up to five JSON Lines files (TavrelIngest::runFiles, in import order);
// a cursor says how far the import has read one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ingest/ingest_stats.h"  // TavrelIngest::runFiles

namespace tavrel::ingest {

namespace RawImport {

// The import position of one run file.
struct Cursor {
  std::string rel;     // the file's path relative to the runs root
  int64_t offset = 0;  // bytes consumed
  int64_t lines = 0;   // lines consumed, bad ones included
  int64_t size = 0;    // the file size the read saw
  int64_t bad = 0;     // bad lines found by this read only
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// What importing a run gave: one cursor per file read, in file order, and whether the run
// has more to import now.
struct RunRows {
  std::string runID;
  std::vector<Cursor> cursors;
  bool more = false;
  friend bool operator==(const RunRows&, const RunRows&) = default;
};

}  // namespace RawImport
}  // namespace tavrel::ingest
