// A replay store: a live engine folder as it stood at a chosen past moment, with a private
// writable scratch area, so the List Zuzud can run again over a past engine day without
// changing the live files.
//
// The folder's files are opened read-only; everything the replay changes lives in the
// connection's temporary schema, which hides main tables of the same names:
//   - scratch tables (meta, tasks, list_items, list_events and the List Zuzud's tables,
//     gh_items) with the current schema, holding what the replay copies in and writes;
//   - clamp views over fourteen memory tables that show only the rows that existed at the
//     moment, with later changes rewritten to their value at the moment;
//   - replay_clamp: the moment and the id bound of each clamped table.
// Moving forward copies what the live tables gained since the previous moment and rebuilds
// the GitHub items as of the moment. Raw tables are not clamped.
//
// Saving writes the scratch tables to a new file through a temporary file in the target's
// folder, renamed over the target only after a successful write; a path inside the engine
// folder, a symbolic link or anything but a regular file is refused, so a save can never
// overwrite a store file or lose the previous scratch.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine-store/store_connection.h"

namespace tavrel::engine {

struct EngineReplayOptions {
  int64_t taskIDBase = 10000000;
  double lag = 3600;
  friend bool operator==(const EngineReplayOptions&, const EngineReplayOptions&) = default;
};

struct EngineReplayClamp {
  double moment = 0;
  std::map<std::string, int64_t> ids;
  friend bool operator==(const EngineReplayClamp&, const EngineReplayClamp&) = default;
};

class StoreReplay {
 public:
  struct Clamp {
    std::string table;
    std::optional<std::string> id;
    std::string time;
    std::optional<std::string> filter;
    std::vector<std::pair<std::string, std::string>> rewrites;
  };
  static const std::vector<Clamp>& clamps();

  // Requires a read-only replay connection; builds the scratch schema, clamp views and the
  // base task.
  static StoreReplay setUp(StoreConnection& connection, const EngineReplayOptions& options);
  EngineReplayClamp move(platform::Database& db, double moment);
  std::vector<double> signalTimes(platform::Database& db, double from, double to) const;
  // Writes the scratch tables to `path` (see the header comment for what is refused).
  void save(StoreConnection& connection, const std::string& path) const;

  const EngineReplayOptions& options() const { return options_; }
  const std::optional<EngineReplayClamp>& clamp() const { return clamp_; }

 private:
  int64_t prefix(platform::Database& db, const Clamp& clamp, double moment) const;
  void refreshGitHub(platform::Database& db) const;
  void ingest(platform::Database& db, double moment);
  bool live(const std::string& table) const { return liveColumns_.count(table) != 0; }

  EngineReplayOptions options_;
  std::map<std::string, std::vector<std::string>> liveColumns_;
  std::optional<EngineReplayClamp> clamp_;
  double ingested_ = -1e308;
  std::string folder_;
};

}  // namespace tavrel::engine
