// ScreenRunMemo: remembers which capture run folders were found fully imported, so a later
// import skips an unchanged folder after five stat calls and without opening a file.
//
// For each run folder the memo keeps the identities (device, inode, size, status-change
// time) of its five run files as they were when the folder was found complete, under a
// layout key of the engine store: the current raw month, the attached raw schemas and a
// signature of the forgotten terms. A new raw month, a newly attached month or a new
// tombstone changes the key, and the first folder examined under a new key empties the
// memo; a file that grew, was replaced or was touched changes its identity and brings its
// folder back into the import.
//
//   ScreenRunMemo memo(true);
//   memo.begin(store);                         // at the start of an import of all runs
//   auto files = ScreenRunMemo::files(folder); // before a folder ...
//   auto key = memo.layout(store);
//   if (memo.check(folder, files, key)) skip;  // ... skipped when unchanged
//   ... import ...
//   memo.note(folder, files, cursors, key);    // after its cursors were saved
//
// Thread safety: one memo is shared by the import stage and work off the engine actor;
// every field is read and written under its lock, and no store or file operation runs
// while the lock is held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine-store/engine_store.h"
#include "ingest/capture/run_cursor.h"
#include "ingest/file_identity.h"

namespace tavrel::ingest {

class ScreenRunMemo {
 public:
  // The identities of the five run files, in TavrelIngest::runFiles order; absent for a
  // file that does not exist.
  using Files = std::array<std::optional<AgentFileIdentity>, 5>;
  struct Entry {
    Files files;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // An empty memo; `optimizedDiscovery` picks the cheaper run folder listing.
  explicit ScreenRunMemo(bool optimizedDiscovery) : optimizedDiscovery_(optimizedDiscovery) {}

  // Forgets the entries, the layout and the forgotten-terms signature; keeps the statistics.
  void invalidate();
  // Reads the forgotten-terms signature from the store ("count:largest id:total"). A store
  // error is thrown before anything changes.
  void begin(engine::EngineStore& store);
  // The layout key of the store: raw month ("-" when none) ":" raw schemas joined with ","
  // ":" the forgotten-terms signature.
  std::string layout(engine::EngineStore& store);
  // The identities of the run folder's files by stat calls that follow links; opens nothing.
  static Files files(const std::string& runFolder);

  // Before a run folder is imported: counts five stat calls; adopts `key` (emptying the
  // entries) when it differs from the memo's layout; otherwise answers true, counting a
  // skip, when the folder's entry holds exactly `files`.
  bool check(const std::string& runFolder, const Files& files, const std::string& key);
  // After the run folder was imported: records it when it is complete under `key`, drops it
  // otherwise; changes nothing without a layout or under another key. Complete: cursor
  // names (the part of `rel` after its last "/") are unique, every cursor reached its size,
  // and exactly the existing files have cursors, each with its file's size.
  void note(const std::string& runFolder, const Files& files,
            const std::vector<RawImport::Cursor>& cursors, const std::string& key);
  // Drops the entries of folders not in `listed`.
  void keepOnly(const std::vector<std::string>& listed);

  bool optimizedDiscovery() const { return optimizedDiscovery_; }
  int64_t metadataStatCalls() const;
  int64_t skipped() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
  std::optional<std::string> layout_;
  std::string forgotten_;
  int64_t skips_ = 0;
  const bool optimizedDiscovery_;
  int64_t statCalls_ = 0;
};

}  // namespace tavrel::ingest
