// The journal of an erase of capture run-file lines alone, over one engine folder, and the
// unjournaled helpers the engine's memory erase uses on run folders.
//
//   RunEraseJournal journal(root, accountID);
//   if (auto plan = journal.prepare(inputs)) {
//     journal.persist(*plan);      // durable before any byte changes
//     journal.replay();            // any number of times; the same count each time
//     journal.finish(plan->operationID);
//   }
//
// After a crash, pending() shows whether a plan is published; replay() completes it and
// finish() retires it, so the next erase of either kind can start. The journal holds the
// folder's erase lock for its lifetime. Every failure is a RunEraseError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ingest/erase/run_erase_storage.h"

namespace tavrel::ingest {

class RunEraseJournal {
 public:
  RunEraseJournal(const std::string& accountRoot, const std::string& accountID,
                  RunEraseObserver checkpoint = {})
      : storage_(accountRoot, accountID, std::move(checkpoint)) {}

  std::optional<RunErasePlan> prepare(std::vector<RunEraseInput> inputs) {
    return storage_.prepare(std::move(inputs));
  }
  void persist(const RunErasePlan& plan) { storage_.persist(plan); }
  // The published plan, or none.
  std::optional<RunErasePlan> pending();
  // Blanks the published plan's ranges in writes of 65,536 bytes at most.
  int64_t replay() { return storage_.replay(65536); }
  // Checks that every range of the published plan `operationID` is blank, then removes the
  // plan durably. A repeated call after the removal succeeds.
  void finish(const std::string& operationID) { storage_.finish(operationID); }

 private:
  RunEraseStorage storage_;
};

namespace RunFiles {
// The folder of a run from its stored `dir` and the runs root: a `dir` starting with "/"
// unchanged, "." the root, otherwise root + "/" + dir. A `dir` with a ".." component is
// refused with IngestError::unreadable naming it: the import never records one, and the
// erase must not reach outside the runs.
std::string directory(const std::string& name, const std::string& root);
}  // namespace RunFiles

}  // namespace tavrel::ingest
