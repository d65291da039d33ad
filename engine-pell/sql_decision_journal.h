// The decision journal the engine uses: decision records as rows of the engine store's
// `decisions` table, each new row stamped with the writing process's provenance, and the
// spend read from the receipts that the trigger `decisions_meter` writes into `pell_spend`.
//
//   SQLDecisionJournal journal(store);                  // provenance: this process, unknown
//   int64_t id = journal.append(record);                // the database's new id
//   double usd = journal.spentForAdmission(from, until);  // refuses a read-only store
//
// Every operation is one EngineStore::read or one EngineStore::write (one transaction), so
// an append's meter check, insert, provenance stamp and receipt retirement land together
// or not at all. Strings are bound unchanged: the decision client masks what it records.
//
// Spend is summed from `pell_spend` (retired about 35 days back by every append), never
// from `decisions`, except on a read-only store whose database predates the spend tables.
// The spend reads fail with PellAccountingError rather than guess: a window that holds a
// receipt of unknown cost, or one that starts before the retired receipts, cannot be read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine-pell/decision_journal.h"
#include "engine-pell/pell_errors.h"

namespace tavrel::engine {

class EngineStore;
class EngineReader;
class EngineWriter;
struct StoreRow;
class StoreValue;

class SQLDecisionJournal : public DecisionJournal {
 public:
  // A journal over the store; with no provenance, DecisionProvenance::unknownProcess() now.
  // Reads and writes nothing.
  explicit SQLDecisionJournal(std::shared_ptr<EngineStore> store,
                              std::optional<DecisionProvenance> provenance = std::nullopt);
  // A journal with no provenance given, then load(records); throws what load throws.
  static std::shared_ptr<SQLDecisionJournal> loading(
      std::shared_ptr<EngineStore> store, const std::vector<PellDecisionRecord>& records);

  EngineStore& store() const { return *store_; }
  const std::optional<DecisionProvenance>& provenance() const { return provenance_; }

  // Inserts the records with their own ids in one write transaction. An id not above the
  // last one in the table (or the previous record's) fails with
  // PellJournalError::idOutOfOrder and rolls the whole load back. No provenance is
  // written and nothing is retired; the trigger writes the receipts.
  void load(const std::vector<PellDecisionRecord>& records);
  // Every row in ascending id order.
  std::vector<PellDecisionRecord> records();
  // The provenance stored with a row; nothing for a missing row or one without it.
  // Throws the JSON reader's error for a stored text that does not read.
  std::optional<DecisionProvenance> provenance(int64_t id);

  std::optional<PellDecisionRecord> firstAnswered(const std::string& inputHash) override;
  std::vector<PellDecisionRecord> answered(const std::string& inputHash) override;
  std::optional<PellDecisionRecord> latestAnswered(const std::string& purpose,
                                                   const std::string& subject,
                                                   const std::string& promptVersion) override;
  double spent(double from, double until) override;
  // Refuses a read-only store (readOnlyAdmission) and requires the trigger.
  double spentForAdmission(double from, double until) override;
  // Requires the trigger (missingMeter); after a row with the largest 64-bit id fails
  // with PellJournalError::idsExhausted. Retires receipts before the retention cutoff.
  int64_t append(const PellDecisionRecord& record) override;
  std::optional<PellDecisionRecord> record(int64_t id) override;
  // A receipt alone, for an answer paid for but not journalled as a row: one insert into
  // `pell_spend`. A time that is not finite is stored as null, as the trigger does; a cost
  // that is not a finite amount of at least 0 is stored as null (unknown history).
  void appendSpend(double t, double costUSD) override;

  // The time before which append() retires receipts: the smaller of the start of the
  // current engine day and now − 35 days, from the store's clock; nothing when either is
  // not representable.
  std::optional<double> spendRetentionCutoff() const;

  // The inner steps.
  static double readSpend(EngineStore& store, double from, double until, bool admission);
  static double legacySpend(const EngineReader& reader, double from, double until);
  static void retireSpend(const EngineWriter& writer, double before);
  static PellDecisionRecord decode(const StoreRow& row);
  // The 23 statement arguments of a record, `t` to `day`.
  static std::vector<StoreValue> values(const PellDecisionRecord& record);

 private:
  std::shared_ptr<EngineStore> store_;
  std::optional<DecisionProvenance> provenance_;
};

}  // namespace tavrel::engine
