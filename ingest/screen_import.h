// The capture importer: what every capture import and derivation operation needs, handed to
// each of them by value.
//
// A ScreenImport names the engine store, the base folder run folders are recorded relative
// to, the masking oracle, the work clock, the observer hooks, the raw read slice, the send
// settings and the run memo. Copies share the store, the memo and the hooks; the store and
// the clock must outlive every copy. One caller uses it at a time (the engine actor).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine-mask/oracle_mask.h"
#include "ingest/sends_settings.h"
#include "platform/clock.h"

namespace tavrel::engine {
class EngineStore;
}

namespace tavrel::ingest {

// The memo of unchanged run folders, shared between imports (capture import).
class ScreenRunMemo;

class ScreenImport {
 public:
  // `root` loses trailing "/" while at least two characters remain.
  ScreenImport(engine::EngineStore& store, std::string root, engine::OracleMask mask,
               std::shared_ptr<const platform::RuntimeClock> workClock);

  engine::EngineStore& store() const { return *store_; }
  const std::string& root() const { return root_; }
  const engine::OracleMask& mask() const { return mask_; }
  const platform::RuntimeClock& workClock() const { return *workClock_; }
  const std::shared_ptr<const platform::RuntimeClock>& workClockShared() const {
    return workClock_;
  }
  // The time limit of one raw read slice, in seconds.
  double rawSliceTime() const { return rawSliceTime_; }

  // Called by the run file readers with a file's name after new lines of it were read; an
  // error aborts the stage.
  std::function<void(const std::string& file)> afterRead;
  // Called by the run file readers with a file's name and "chunk" or "closed".
  std::function<void(const std::string& file, const std::string& event)> nativeReadEvent;
  // Called after each committed raw write of a run with "run " + the run identifier, and
  // after the first preparation transaction with "passes"; an error aborts the stage.
  std::function<void(const std::string& what)> afterRawCommit;
  // Record a verdict for every cleared field in the send funnel.
  bool sendFunnel = false;
  // Find sends through the journal's cleared-field events too.
  std::optional<SendsFix> sendsFix;
  std::shared_ptr<ScreenRunMemo> runMemo;

 private:
  engine::EngineStore* store_;
  std::string root_;
  engine::OracleMask mask_;
  std::shared_ptr<const platform::RuntimeClock> workClock_;
  double rawSliceTime_ = 0.020;
};

}  // namespace tavrel::ingest
