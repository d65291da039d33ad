// Forgetting a term: a keyed tombstone, every stored copy removed from memory.db and from
// every raw month file on disk, and each file cleaned on disk.
//
//   1. The tombstone (the keyed hash of the casefolded term, and of its JSON-escaped form
//      when that differs; never the term) is committed to main.tombstones first.
//   2. Each file, one transaction each: blocks (and the rows pointing at them) and model
//      decisions holding the term are deleted; rows whose key column holds it are deleted;
//      other content cells holding it are blanked (text and wire cells to NULL, json cells
//      re-serialised with the matching strings replaced by null). meta's "resume_runs" row
//      is never touched; values under structural JSON keys stay.
//   3. Each file's full-text index is optimised and its write-ahead log checkpointed and
//      truncated, so the term is in no byte of any .db or -wal file afterwards (every file
//      runs with secure_delete on).
// A run that fails part-way keeps the tombstones and every file finished before the
// failure; the error names the files not yet cleaned, and running the same forget again
// completes the work.
#pragma once

#include <string>
#include <vector>

#include "engine-store/store_connection.h"
#include "engine-store/store_errors.h"

namespace tavrel::engine {

// What forgetting did: the tombstone, the rows deleted and cells blanked per place
// ("<file>/<table>" and "<file>/<table>.<column>", sorted, counts of at least 1), and the
// files worked through.
struct ForgetReport {
  struct Count {
    std::string place;
    int64_t count = 0;
    friend bool operator==(const Count&, const Count&) = default;
  };
  std::string tombstone;
  std::vector<Count> deletedRows;
  std::vector<Count> blankedCells;
  std::vector<std::string> files;
  friend bool operator==(const ForgetReport&, const ForgetReport&) = default;
};

namespace StoreForget {

struct Target {
  std::string schema;
  std::string file;
  std::optional<std::string> path;  // a raw month file not attached: attached for the work
  bool raw = false;
};

// The whole operation; the caller holds the permits of every file on disk.
ForgetReport run(StoreConnection& connection, const std::string& term);
std::vector<Target> targets(StoreConnection& connection);

}  // namespace StoreForget

}  // namespace tavrel::engine
