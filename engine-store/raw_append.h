// The raw append: one batch of captured text blocks into the current month's raw file, on
// a dedicated SQLite connection off the engine's actor.
//
//   auto work = store.beginRawAppend(request);      // on the engine's actor: reads only
//   auto outcome = work->runAndClose();              // any other thread: the insert
//   StoreRawAppendReport r = store.finishRawAppend(work, outcome);   // back on the actor
//
// From begin to finish the work holds the write permits of every file of the store (the
// shared write lease), so no other writer, in this process or another, touches them; the
// store itself refuses its own writes, checkpoints, month changes, forgetting and close
// (StoreCheckpointFailure::inProgress). Begin prepares a plan on the store's connection: a
// block already stored in another attached month is dropped, a run's owner files are found,
// and the target's settings are copied (with the page cache capped at 2 MiB). The run opens
// the target read-write (never created), checks the permits again before and after opening,
// after each attach and just before COMMIT, inserts in multi-row statements of up to 32 rows
// inside one BEGIN IMMEDIATE transaction, and closes the connection without checkpointing.
// A block whose text or label holds a forgotten term is skipped by a temporary trigger.
//
// Limits: at most 512 rows, and at most 1,048,576 bytes of payload unless the batch is one
// row. Before COMMIT nothing of the batch is stored; after COMMIT the rows stay even when the
// outcome carries a failure (its report says committed).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-store/store_errors.h"
#include "engine-store/store_values.h"
#include "engine-store/tombstones.h"
#include "platform/database.h"
#include "store/ownership/retirement.h"
#include "store/ownership/write_lease.h"

namespace tavrel::engine {

struct StoreRawBlock {
  StoreValue blockID, kind, text, label;
};

struct StoreRawAppendRequest {
  struct Run {
    MaskedText id;
    MaskedText directory;
    std::optional<StoreValue> tLast;
  };
  std::string id;  // a random UUID naming the request
  std::vector<StoreRawBlock> rows;
  std::optional<Run> run;
};

struct StoreRawAppendFile {
  std::string schema;
  std::shared_ptr<store::DatabaseWriteLease> lease;
};

// The settings of one file, as the append connection must reproduce them.
struct StoreRawAppendPolicy {
  std::vector<std::pair<std::string, int64_t>> settings;
  std::string journalMode = "wal";
  // Reads the settings of schema `target` on the store's connection.
  static StoreRawAppendPolicy snapshot(platform::Database& db, const std::string& target);
};

struct StoreRawAppendRunOwner {
  StoreRawAppendFile file;
  std::string alias;  // "main" for the target, raw_run_owner_<i> for the others
  StoreRawAppendPolicy policy;
};

struct StoreRawAppendPlan {
  std::string requestID;
  std::optional<StoreRawAppendRequest::Run> run;
  bool insertRun = false;
  std::vector<StoreRawAppendRunOwner> runOwners;
  StoreRawAppendFile target;
  std::vector<StoreRawAppendFile> allFiles;
  std::vector<std::vector<StoreValue>> rows;  // block_id, kind, text, label
  int64_t inputRows = 0;
  int64_t payloadBytes = 0;
  StoreRawAppendPolicy policy;
  TombstoneMatcher tombstones;
  std::string sql = "INSERT OR IGNORE INTO main.blocks(block_id,kind,text,label) VALUES";
};

// Optional callbacks; the store's own entry points pass none.
struct StoreRawAppendHooks {
  std::function<void(const std::string& step)> event;
  std::function<void()> retirementCloseBlocked;
  std::function<void(const std::string& schema, int64_t cacheSize, int64_t pageSize,
                     int64_t cacheSpill)>
      cachePolicy;
};

struct StoreRawAppendReport {
  std::string requestID;
  int64_t inputRows = 0;
  int64_t insertedRows = 0;
  int64_t payloadBytes = 0;
  bool committed = false;
};

struct StoreRawAppendOutcome {
  std::string token;
  StoreRawAppendReport report;
  std::optional<StoreRawAppendFailure> failure;
};

// The append's native connection, permits and flags; a closable handle for the retirement
// coordinator. `state_` guards the flags, `execution_` is held by the run for its whole
// length (a close attempt only tries it).
class StoreRawAppendResources final : public store::StoreRetirementCompletionReporting,
                                      public std::enable_shared_from_this<StoreRawAppendResources> {
 public:
  StoreRawAppendResources(StoreRawAppendPlan plan,
                          std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits,
                          StoreRawAppendHooks hooks);
  ~StoreRawAppendResources() override;

  std::string id() const override { return id_; }
  std::string path() const override { return path_; }
  std::vector<std::string> ownershipPaths() const override { return ownershipPaths_; }
  bool isWritable() const override { return true; }
  bool retire() override;
  void close(double timeout) override;
  bool retirementCompleted() const override { return isClosed(); }

  bool isClosed() const;
  bool matches(const StoreRawAppendOutcome& outcome) const;
  StoreRawAppendOutcome run();

 private:
  void open(const StoreRawAppendPlan& plan);
  void validateAdmission(const StoreRawAppendPlan& plan);
  void execute(const std::string& sql, const std::vector<StoreValue>& values,
               const std::string& phase);
  void setPolicy(const StoreRawAppendPolicy& policy, const std::string& schema, bool owner);
  void attachRunOwners(const StoreRawAppendPlan& plan);
  void installTombstoneGuard(const StoreRawAppendPlan& plan);
  void event(const std::string& step);
  void checkCancelled();
  bool closeNative();

  const std::string id_;
  std::string path_;
  std::vector<std::string> ownershipPaths_;
  const StoreRawAppendHooks hooks_;
  std::string requestID_;
  int64_t inputRows_ = 0, payloadBytes_ = 0;
  mutable std::mutex state_;
  std::mutex execution_;
  bool started_ = false, closed_ = false, cancelled_ = false;
  std::optional<std::string> completion_;
  std::optional<StoreRawAppendPlan> plan_;
  std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits_;
  sqlite3* handle_ = nullptr;
};

class StoreRawAppendWork {
 public:
  StoreRawAppendWork(uint64_t generation, std::shared_ptr<StoreRawAppendResources> resources)
      : generation_(generation), resources_(std::move(resources)) {}
  uint64_t generation() const { return generation_; }
  const std::shared_ptr<StoreRawAppendResources>& resources() const { return resources_; }

  // Runs the append and closes its connection; never throws; call once.
  StoreRawAppendOutcome runAndClose();
  // Hands the resources to the retirement coordinator: a run stops at its next check.
  void requestCancellation();

  // Builds the plan of a request from the admitted files, in a read of the store's
  // connection. Throws StoreRawAppendFailure for an unusable batch.
  static StoreRawAppendPlan prepare(platform::Database& db, const std::string& rawTarget,
                                    const std::vector<std::string>& rawSources,
                                    const StoreRawAppendRequest& request,
                                    const TombstoneMatcher& tombstones,
                                    const std::vector<StoreRawAppendFile>& files);

 private:
  uint64_t generation_;
  std::shared_ptr<StoreRawAppendResources> resources_;
};

}  // namespace tavrel::engine
