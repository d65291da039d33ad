// The decision journal: every question the decision client puts to the model is written
// down as one `PellDecisionRecord`, answered or failed.
//
// The journal does three jobs for the client: it answers a repeated question from an
// earlier answer with the same input hash, it gives the latest answer for a purpose,
// subject and prompt version, and it sums the money spent in a time window for the daily
// budget. `DecisionJournal` is the interface; the engine keeps its journal in the engine
// store's `decisions` table, and `InMemoryDecisionJournal` keeps one in a
// `PellJournalIndex`, the same index over which the replay client answers from a recorded
// journal.
//
// Text keys (input hash, purpose, subject, prompt version) compare by their exact UTF-8
// bytes: a precomposed letter never finds the decomposed form of the same text.
//
//   InMemoryDecisionJournal journal;
//   int64_t id = journal.append(record);           // 1 for the first row
//   auto row = journal.firstAnswered(hash);        // earliest error-free row of the hash
//   double usd = journal.spent(dayStart, dayEnd);  // compensated sum, half-open window
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine-pell/pell_errors.h"

namespace tavrel::engine {

// One journalled decision. Every field but `id` is optional. The five fields `inputRefs`,
// `state`, `questions`, `questionIDs` and `answers` hold JSON as text. The journal gives
// meaning only to `id`, `t`, `purpose`, `inputHash`, `subject`, `promptVersion`, `error` and
// `costUSD`; it stores the rest unchanged.
struct PellDecisionRecord {
  int64_t id = 0;                            // id
  std::optional<double> t;                   // t: Unix seconds of the call
  std::optional<std::string> model;          // model
  std::optional<std::string> purpose;        // purpose
  std::optional<std::string> inputHash;      // input_hash
  std::optional<std::string> inputRefs;      // input_refs (JSON text)
  std::optional<std::string> subject;        // subject
  std::optional<std::string> state;          // state (JSON text)
  std::optional<int64_t> stateChars;         // state_chars
  std::optional<std::string> questions;      // questions (JSON text)
  std::optional<std::string> questionIDs;    // question_ids (JSON text)
  std::optional<std::string> answers;        // answers (JSON text)
  std::optional<int64_t> inputTokens;        // input_tokens
  std::optional<int64_t> outputTokens;       // output_tokens
  std::optional<double> costUSD;             // cost_usd
  std::optional<double> latencyMS;           // latency_ms
  std::optional<std::string> promptVersion;  // prompt_version
  std::optional<std::string> error;          // error: never served as an answer
  std::optional<std::string> sent;           // sent: the request body as text
  std::optional<std::string> questionsRef;   // questions_ref
  std::optional<std::string> servedModel;    // served_model
  std::optional<std::string> requestID;      // request_id
  std::optional<std::string> engineVersion;  // engine_version
  std::optional<std::string> day;            // day: the engine day of the call

  // `servedModel` when present, else `model`.
  const std::optional<std::string>& oracleModel() const {
    return servedModel ? servedModel : model;
  }
};

// Who wrote a decision row: the writing process's session and pid, the kind of environment
// its build runs in, and optionally the account scope, source revision and build id.
struct DecisionProvenance {
  enum class Environment { production, lab_live, lab_fixture, design, development, test, unknown };

  std::string session;  // a UUID in upper-case canonical text
  int32_t pid = 0;
  Environment environment = Environment::unknown;
  std::optional<std::string> accountScope;    // 16 lowercase hexadecimal characters
  std::optional<std::string> sourceRevision;  // 40 lowercase hexadecimal characters
  std::optional<std::string> buildID;         // a UUID in upper-case canonical text

  // Keeps `accountScope` and `sourceRevision` only when they have the right length and
  // lowercase hexadecimal digits, and `buildID` only when it reads as a UUID (either case);
  // a value that fails its rule becomes absent. `session` must be a UUID (either case);
  // anything else is a caller's fault and throws std::invalid_argument.
  static DecisionProvenance make(const std::string& session, int32_t pid, Environment environment,
                                 const std::optional<std::string>& accountScope,
                                 const std::optional<std::string>& sourceRevision,
                                 const std::optional<std::string>& buildID);
  // A random session made on first use, the same for the rest of the process.
  static const std::string& processSession();
  // processSession(), this process's pid, `unknown`, nothing else.
  static DecisionProvenance unknownProcess();

  // The raw words "production" ... "unknown"; a word matches only when exactly equal.
  static std::string_view rawValue(Environment environment);
  static std::optional<Environment> environmentNamed(std::string_view rawValue);

  // The JSON form stored as a row's producer_json: the keys "session", "pid",
  // "environment", then the present optional keys; absent ones are left out.
  std::string json() const;
  // Reads the JSON form, keys in any order; "session", "pid" and "environment" are
  // required. The value rules of make() are not applied. Throws PyJSONError for text that
  // is not JSON and PellJournalError::badProvenance for a missing key, a wrong type, a UUID
  // text that does not read or an unknown environment word.
  static DecisionProvenance fromJSON(std::string_view text);

  friend bool operator==(const DecisionProvenance&, const DecisionProvenance&) = default;
};

// The exact-bytes key of a list of strings: the UTF-8 bytes of each, separated by one zero
// byte ("ab","c" and "a","bc" differ; one empty string and no strings are both empty).
struct PellExactKey {
  std::string bytes;

  static PellExactKey of(std::initializer_list<std::string_view> parts);
  friend bool operator==(const PellExactKey&, const PellExactKey&) = default;
};

struct PellExactKeyHash {
  size_t operator()(const PellExactKey& key) const noexcept;
};

// Decision records in ascending id order, with three lookups by exact key. A value: each
// holder has its own copy.
class PellJournalIndex {
 public:
  using Positions = std::unordered_map<PellExactKey, std::vector<int64_t>, PellExactKeyHash>;

  // Adds the records in order. The first record of an empty index needs an id of at least
  // 1, every later one an id above the last row's; a record that breaks this stops the load
  // with PellJournalError::idOutOfOrder, and the records added before it stay.
  void load(const std::vector<PellDecisionRecord>& records);
  // Adds a copy of the record with the next id (1 for an empty index) and returns it.
  // After a row with the largest 64-bit id, throws PellJournalError::idsExhausted and adds
  // nothing.
  int64_t append(PellDecisionRecord record);

  // The earliest row of the input hash without an error, or null.
  const PellDecisionRecord* firstAnswered(std::string_view inputHash) const;
  // Every row of the input hash without an error, in id order.
  std::vector<PellDecisionRecord> answered(std::string_view inputHash) const;
  // The latest row of exactly this purpose, subject and prompt version without an error.
  const PellDecisionRecord* latestAnswered(std::string_view purpose, std::string_view subject,
                                           std::string_view promptVersion) const;
  // The row a missed question is best compared with: nothing without a subject; else the
  // latest error-free row of the purpose and subject, else the latest row of them.
  const PellDecisionRecord* nearest(std::string_view purpose,
                                    const std::optional<std::string>& subject) const;
  // The row with this id (binary search), or null.
  const PellDecisionRecord* record(int64_t id) const;
  // The compensated sum of `costUSD` over rows with from <= t < until, in row order.
  double spent(double from, double until) const;

  const std::vector<PellDecisionRecord>& rows() const { return rows_; }
  const Positions& byHash() const { return byHash_; }
  const Positions& bySubject() const { return bySubject_; }
  const Positions& byPurposeSubject() const { return byPurposeSubject_; }

 private:
  void add(PellDecisionRecord record);

  std::vector<PellDecisionRecord> rows_;
  Positions byHash_;            // [inputHash]
  Positions bySubject_;         // [purpose, subject, promptVersion]
  Positions byPurposeSubject_;  // [purpose, subject]
};

// The journal interface of the decision client. Every operation may throw the journal's
// own errors, which the client passes on unchanged. Implementations are used by one
// thread at a time.
class DecisionJournal {
 public:
  virtual ~DecisionJournal() = default;

  // The earliest record (lowest id) with exactly this input hash and no error.
  virtual std::optional<PellDecisionRecord> firstAnswered(const std::string& inputHash) = 0;
  // Every record with exactly this input hash and no error, in ascending id order.
  virtual std::vector<PellDecisionRecord> answered(const std::string& inputHash) = 0;
  // The latest record with exactly this purpose, subject and prompt version and no error.
  virtual std::optional<PellDecisionRecord> latestAnswered(const std::string& purpose,
                                                           const std::string& subject,
                                                           const std::string& promptVersion) = 0;
  // US dollars spent by calls whose time lies in [from, until).
  virtual double spent(double from, double until) = 0;
  // The same sum, as read for admitting a new paid call.
  virtual double spentForAdmission(double from, double until) { return spent(from, until); }
  // Stores the record as the newest row and returns the id the journal gave it (the
  // record's own id is ignored).
  virtual int64_t append(const PellDecisionRecord& record) = 0;
  // The record with this id.
  virtual std::optional<PellDecisionRecord> record(int64_t id) = 0;
  // Counts money spent on an answer that is not journalled as a row (the engine superseded
  // the asking stage after the gateway had answered): one spend receipt at time `t`,
  // counted by both spend reads like a row's cost.
  virtual void appendSpend(double t, double costUSD) = 0;
};

// A journal held in memory: a `PellJournalIndex` and the receipts of unjournalled answers.
// Nothing of it is stored.
class InMemoryDecisionJournal : public DecisionJournal {
 public:
  InMemoryDecisionJournal() = default;
  // An empty journal, then load(records); throws what load throws.
  explicit InMemoryDecisionJournal(const std::vector<PellDecisionRecord>& records) {
    load(records);
  }

  const std::vector<PellDecisionRecord>& records() const { return index_.rows(); }
  const PellJournalIndex& index() const { return index_; }
  void load(const std::vector<PellDecisionRecord>& records) { index_.load(records); }

  std::optional<PellDecisionRecord> firstAnswered(const std::string& inputHash) override;
  std::vector<PellDecisionRecord> answered(const std::string& inputHash) override;
  std::optional<PellDecisionRecord> latestAnswered(const std::string& purpose,
                                                   const std::string& subject,
                                                   const std::string& promptVersion) override;
  // Rows and receipts in the order they were added, summed with compensation.
  double spent(double from, double until) override;
  int64_t append(const PellDecisionRecord& record) override;
  std::optional<PellDecisionRecord> record(int64_t id) override;
  void appendSpend(double t, double costUSD) override;

 private:
  struct Receipt {
    size_t rowsBefore;  // the number of rows when it was added
    double t;
    double costUSD;
  };
  PellJournalIndex index_;
  std::vector<Receipt> receipts_;
};

}  // namespace tavrel::engine
