// The WAL checkpoint work: the store's files checkpointed on SQLite handles of their own,
// beside the store's connection.
//
//   auto work = store.beginCheckpoint(StoreCheckpointReason::threshold);   // engine actor
//   StoreCheckpointOutcome outcome = work->runAndClose();                   // another thread
//   StoreCheckpointReport report = store.finishCheckpoint(work, outcome);   // engine actor
//
// Begin takes each file's writer lock once (never waiting) to bind its identity. The run
// takes the permits of every file within one 5-second budget (in path order), opens each
// file read-write with a busy time-out of 0 and no checkpoint on close, reads its journal
// mode, and checkpoints it PASSIVE, raw month files first and memory.db last, at most three
// attempts 1 ms apart; each attempt is reported with its disposition, and every step is
// timed on the uptime clock. While a work is active the store accepts no write, raw append
// or other checkpoint; reads go on. A finished work whose outcome carries a failure leaves
// checkpoint debt: writes are refused until a `lifecycle` or `recovery` checkpoint succeeds.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine-store/store_errors.h"
#include "store/ownership/retirement.h"
#include "store/ownership/write_lease.h"

namespace tavrel::engine {

enum class StoreCheckpointReason {
  initial,
  threshold,
  final_,
  writerBoundary,
  lifecycle,
  recovery
};

// Called with (event, file name) at "before_open", "after_open", "before_checkpoint",
// "after_checkpoint", "before_close" (and "before_synchronous_checkpoint" by the connection).
using StoreCheckpointHooks = std::function<void(const std::string& event, const std::string& file)>;

struct StoreCheckpointPhaseTiming {
  std::string schema;  // "memory" for main, "raw" for the others
  std::string phase;   // permit, open, schema, journal-with-schema, wal_checkpoint, close
  double seconds = 0;
  std::optional<int32_t> result, logFrames, copiedFrames;
  std::optional<std::string> mode;
  // {"schema":...,"phase":...,"seconds":...} with the present optional fields.
  std::string json() const;
};

enum class StoreCheckpointDisposition { checkpointed, emptyWAL, notWAL, unresolved };
std::string_view checkpointDispositionText(StoreCheckpointDisposition d);

struct StoreCheckpointFileReport {
  std::string file;
  int32_t resultCode = 0, logFrames = -1, copiedFrames = -1;
  int64_t attempts = 0;
  std::string journalMode;
  StoreCheckpointDisposition disposition = StoreCheckpointDisposition::unresolved;
};

struct StoreCheckpointReport {
  std::vector<StoreCheckpointFileReport> files;
  double elapsedSeconds = 0;
  std::vector<StoreCheckpointPhaseTiming> phases;
};

struct StoreCheckpointOutcome {
  std::string token;
  StoreCheckpointReport report;
  std::optional<StoreCheckpointFailure> failure;
};

struct StoreCheckpointFile {
  std::string schema;
  std::string path;
  std::shared_ptr<store::DatabaseWriteLease> lease;
};

class StoreNativeCheckpointResources final
    : public store::StoreRetiringHandle,
      public std::enable_shared_from_this<StoreNativeCheckpointResources> {
 public:
  StoreNativeCheckpointResources(std::vector<StoreCheckpointFile> files,
                                 StoreCheckpointHooks hooks);
  ~StoreNativeCheckpointResources() override;

  std::string id() const override { return id_; }
  std::string path() const override { return files_.empty() ? std::string() : files_[0].path; }
  std::vector<std::string> ownershipPaths() const override;
  bool isWritable() const override { return true; }
  bool retire() override;
  void close(double timeout) override;

  StoreCheckpointOutcome run();
  void requestCancellation();
  bool matches(const StoreCheckpointOutcome& outcome) const;
  // Cancelled before it started, or finished with every handle closed.
  bool resourcesClosed() const;

 private:
  bool isCancelled() const;
  void hook(const std::string& event, const std::string& file);
  std::string journalMode(sqlite3* handle, const StoreCheckpointFile& file);
  bool closeHandles();
  void phase(const StoreCheckpointFile& file, const std::string& name, double seconds);

  const std::string id_;
  const std::vector<StoreCheckpointFile> files_;
  const StoreCheckpointHooks hooks_;
  mutable std::mutex state_;
  std::mutex execution_;
  bool started_ = false, finished_ = false, closed_ = false, cancelled_ = false;
  std::optional<std::string> outcomeToken_;
  std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits_;
  std::vector<std::pair<StoreCheckpointFile, sqlite3*>> handles_;
  std::map<std::string, std::string> journalModes_;
  std::vector<StoreCheckpointPhaseTiming> phases_;
};

class StoreCheckpointWork {
 public:
  StoreCheckpointWork(uint64_t generation, std::shared_ptr<StoreNativeCheckpointResources> r)
      : generation_(generation), resources_(std::move(r)) {}
  uint64_t generation() const { return generation_; }
  const std::shared_ptr<StoreNativeCheckpointResources>& resources() const { return resources_; }
  // Runs the checkpoint once and closes its handles; failures are in the outcome.
  StoreCheckpointOutcome runAndClose() { return resources_->run(); }
  void requestCancellation() { resources_->requestCancellation(); }

 private:
  uint64_t generation_;
  std::shared_ptr<StoreNativeCheckpointResources> resources_;
};

}  // namespace tavrel::engine
