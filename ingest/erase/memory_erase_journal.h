// The crash-safe journal of an erase of engine memory: rows of the engine store's databases
// together with whole lines of capture run files.
//
// Neither side can be done atomically with the other, so the plan is first published
// durably as the pending envelope in ".erase-journal/pending.json", then the caller deletes
// the rows and the journal blanks the file ranges, and finally the envelope is replaced by
// the completed one carrying the receipt. Every step can be repeated after a crash.
//
//   MemoryEraseJournal journal(root, accountID);
//   auto prepared = journal.prepare(sql, observations, files);  // none: nothing to erase
//   journal.publish(*prepared);
//   MemoryEraseRecoveryPlan plan = journal.recovery(prepared->operationID());
//   ... apply plan.sql to the bound databases ...
//   journal.replayFiles(plan.operationID, 65536);
//   journal.complete({plan.operationID, plan.planDigest, plan.databaseDigest});
//
// After a crash: state(); for pending(operationID) the same recovery, SQL, replayFiles and
// complete. A pending erase blocks prepare and publish (pendingOperation) until completed.
// The journal holds the folder's erase lock for its lifetime (`locked` for a second one,
// memory or run erase, in any process). Every failure is a RunEraseError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ingest/erase/memory_erase_envelope.h"
#include "ingest/erase/run_erase_storage.h"

namespace tavrel::ingest {

struct PreparedMemoryErase {
  MemoryEraseEnvelope envelope;  // pending
  // SHA-256 of the document present when the erase was prepared (a completed envelope);
  // none when there was none.
  std::optional<std::vector<uint8_t>> previousState;
  const std::string& operationID() const { return envelope.operationID; }
};

struct MemoryEraseJournalState {
  enum class Kind { empty, pending, completed };
  Kind kind = Kind::empty;
  std::string operationID;
  std::optional<MemoryEraseReceipt> receipt;  // completed only
};

struct MemoryEraseRecoveryPlan {
  std::string operationID;
  engine::MemoryEraseSQLSelection sql;
  std::vector<engine::MemoryEraseDatabaseBinding> databases;
  std::vector<uint8_t> planDigest;
  std::vector<uint8_t> databaseDigest;
};

class MemoryEraseJournal {
 public:
  // `root`: the engine folder's absolute path; `accountID`: 16 of "0123456789abcdef".
  // `checkpoint` is a test observer of the publication and replay points.
  MemoryEraseJournal(const std::string& root, const std::string& accountID,
                     RunEraseObserver checkpoint = {});

  // The pending envelope for a selection, the observations of every database of the
  // folder and the run-file erasures; none when the erase would do nothing. Never writes.
  std::optional<PreparedMemoryErase> prepare(
      const engine::MemoryEraseSQLSelection& sql,
      const std::vector<engine::MemoryEraseDatabaseObservation>& databases,
      const std::vector<RunEraseInput>& files);
  // Makes the prepared erase the durable pending one; publishing it again writes nothing.
  void publish(const PreparedMemoryErase& prepared);
  MemoryEraseJournalState state();
  // The pending erase's plan and digests, its inputs verified again.
  MemoryEraseRecoveryPlan recovery(const std::string& operationID);
  // Blanks every range of the pending erase's run files in writes of at most `chunkSize`
  // (1 to 65,536) bytes; the number of ranges.
  int64_t replayFiles(const std::string& operationID, int64_t chunkSize);
  // Records the completion (digests as the recovery plan's, every range blank, the
  // databases synced), or returns the receipt already recorded for it.
  MemoryEraseReceipt complete(const engine::MemoryEraseSQLCompletion& completion);

 private:
  struct Loaded {
    MemoryEraseEnvelope envelope;
    std::vector<uint8_t> bytes;
  };
  std::optional<Loaded> loadEnvelope();
  void validate(const MemoryEraseEnvelope& envelope);
  Loaded pending(const std::string& operationID);
  void checkInputs(const MemoryEraseEnvelope::Pending& pending);

  RunEraseStorage storage_;
};

}  // namespace tavrel::ingest
