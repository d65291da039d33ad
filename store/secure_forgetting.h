// What makes a forgetting reach the disk: once a forget, a delete, an edit or an erase has
// returned, no byte of the forgotten text is left in the database file, its "-wal" or its
// "-shm".
//
// Three places keep words after their rows are gone, and each has its remedy here:
//
//   full-text indexes  FTS5 keeps each term's text in its segments, and an ordinary delete
//                      only adds a delete marker, which repeats the term. With FTS5's
//                      "secure-delete" option a delete removes the entries from the segments
//                      themselves, and a term left without entries goes with them
//                      (`secureFullTextDeletes`, set by the forgetting operations inside
//                      their own write; the option is stored in the table, so every later
//                      delete of any writer is secure too). An erase rebuilds every index
//                      from the documents left after its deletes (`eraseWithFullTextIndexes`).
//   freed pages        the connection's "PRAGMA secure_delete = ON" (every store connection)
//                      overwrites deleted cells and freed pages with zeros.
//   the WAL            the old page images stay in the "-wal" file, and the main file keeps
//                      them until a checkpoint copies the new ones over; a truncating
//                      checkpoint after the commit does both (`compactAfterForgetting`).
//
// A reader still inside a transaction that began before the forget needs the old pages, so
// the checkpoint cannot finish while it reads. The operation then says so in its result
// (`CompactionOutcome`), and the next forget, or the next read-write opening
// (`finishInterruptedCompaction`), completes it.
//
// FTS5's "secure-delete" needs SQLite 3.42 or later in every program that writes or queries
// those tables; an older SQLite refuses them once the option is set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The reason given when a reader kept the checkpoint from finishing.
inline constexpr const char* kCompactionHeldUp =
    "another connection was still reading an older state of the database, so the write-ahead "
    "log could not be emptied; the forgotten text leaves the files at the next forget or the "
    "next opening";

// What became of the compaction that ends a forgetting.
struct CompactionOutcome {
  // Set when the forgetting was committed but the compaction after it could not finish (a
  // reader held it up, or it failed): forgotten text may stay in the files until a later
  // forget, or the next read-write opening, completes it. `compactionError` says why.
  bool compactionFailed = false;
  std::string compactionError{};

  bool operator==(const CompactionOutcome&) const = default;
};

// One full-text table of the schema, as its CREATE statement declares it.
struct FullTextTable {
  // Where its documents live: its own content table, another table ("content=<table>"),
  // or nowhere ("content=''").
  enum class Content { own, external, none };

  std::string name;
  std::string module;  // "fts3", "fts4" or "fts5", lower case
  Content content = Content::own;

  bool operator==(const FullTextTable&) const = default;
};

// Reads the module and the content option of a CREATE VIRTUAL TABLE statement; none for a
// statement of another module (fts3tokenize, fts4aux and the rest). Pure.
std::optional<FullTextTable> parseFullTextTable(const std::string& name, const std::string& sql);

// Every FTS3, FTS4 and FTS5 table of the main schema, by name.
std::vector<FullTextTable> fullTextTables(platform::Database& db);

// Sets FTS5's "secure-delete" option on each FTS5 table that does not have it yet. Runs inside
// a write in progress.
void secureFullTextDeletes(platform::Database& db);

// Runs `deletes`, an erase's deletes inside its write, so that afterwards no full-text index
// holds a word of a deleted row: FTS5's "secure-delete" is off while they run (each delete
// then leaves a cheap delete marker instead of editing the segments entry by entry), every
// index is then rebuilt from what is left of its documents ('rebuild'; 'optimize' for an
// index without stored documents, which merges its segments and drops what was deleted),
// and last "secure-delete" is set on every FTS5 table. Throws what `deletes` or SQLite throws.
void eraseWithFullTextIndexes(platform::Database& db, const std::function<void()>& deletes);

// After a forgetting has committed: VACUUM first when `rebuildFile` (the erase), then a
// truncating WAL checkpoint, each under the write lease. Never throws: a reader that held
// the checkpoint up, or any failure, comes back in the outcome and is logged.
CompactionOutcome compactAfterForgetting(TavrelStore& store, bool rebuildFile = false);

// At a read-write opening: the truncating checkpoint that a reader may have kept a forgetting
// from finishing, tried once without waiting for readers. Never throws; true when the
// write-ahead log is empty afterwards.
bool finishInterruptedCompaction(platform::Database& db);

}  // namespace tavrel::store
