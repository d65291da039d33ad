// The store's errors.
//
// - StoreError: every refusal of the app database's handle and of its query areas.
// - SQLiteReadOnlyOpenFailure: the read-only opening's own connection failed
//   (readonly_opening.h).
// - ExternalSQLiteError: reading another program's database (foreign_copy.h).
// - PrivacyExportBoundsFailure: the privacy export refused its limits or the data
//   (timeline/bounded_export.h).
// - WorkCloseRefusal, WorkEvidenceRefusal, WorkLabelRefusal: the work list's refusals
//   (work/work_state.h, work/work_completions.h, work/work_labels.h).
//
// The write lease's errors are the ownership layer's (ownership/ownership_errors.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_case.h"
#include "platform/platform_errors.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// Every refusal of the app database's handle and of its query areas.
//
// A `StoreError` is one of six cases, each with its own payload. It carries no sentence of its
// own: callers that show it to users translate it (the command line words a schema that is
// behind in its own way; the tool framework maps each case to its failure text). Where it is
// shown untranslated (a job's recorded failure) it renders as Swift-like case text:
//
//   notFound(table: "jobs", id: 7)
//   storageUnavailable(path: "/x/tavrel.sqlite", reason: "this database owner is closed")
//   schemaBehind(pending: ["v56-work-merged", "v57-work-person-rank"])
//
// Two errors are equal when they have the same case and equal payloads.
class StoreError : public Error, public ErrorCase {
 public:
  // The cases, in declaration order (the order is the case number).
  enum class Kind {
    notFound = 0,            // table, id: a row addressed by id does not exist
    builtinExclusion = 1,    // id: a built-in capture exclusion cannot be removed
    missingID = 2,           // table: a record without an id where one is needed
    invalidArgument = 3,     // reason: an argument was refused
    storageUnavailable = 4,  // path, reason: the database or a file beside it is unusable now
    schemaBehind = 5,        // pending: a read-only opening found unapplied migrations
  };

  static StoreError notFound(std::string table, int64_t id);
  static StoreError builtinExclusion(int64_t id);
  static StoreError missingID(std::string table);
  static StoreError invalidArgument(std::string reason);
  static StoreError storageUnavailable(std::string path, std::string reason);
  static StoreError schemaBehind(std::vector<std::string> pending);

  Kind kind() const { return kind_; }
  // Payloads; each is empty (or 0) for the cases that do not carry it.
  const std::string& table() const { return table_; }
  int64_t id() const { return id_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return path_; }
  const std::vector<std::string>& pending() const { return pending_; }

  // The case name: "notFound", "storageUnavailable", ...
  static const char* kindName(Kind kind);

  // The untranslated rendering shown above.
  std::string description() const override;
  std::string typeName() const override { return "StoreError"; }
  // `kindName` of the case; the payload under the names "table", "id", "reason", "path" and
  // "pending" (the list of migration names), each only for the cases that carry it.
  std::string caseName() const override { return kindName(kind_); }
  json::Value casePayload() const override;

  friend bool operator==(const StoreError& a, const StoreError& b);

 private:
  explicit StoreError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string table_;
  int64_t id_ = 0;
  std::string reason_;
  std::string path_;
  std::vector<std::string> pending_;
};

// Throws StoreError::invalidArgument("unknown time zone: <zoneID>") unless `zoneID` is empty
// (the process's zone) or a zone id ICU knows. Reads that cut days in a caller's zone ask this
// before they read, so a mistyped zone is refused instead of read as UTC.
void requireKnownTimeZone(std::string_view zoneID);

// A failure of the native connection of the bootstrap, or of a read-only opening with no
// database. The description is the message alone.
class SQLiteReadOnlyOpenFailure : public Error {
 public:
  SQLiteReadOnlyOpenFailure(int code, std::string message)
      : code_(code), message_(std::move(message)) {}
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  std::string description() const override { return message_; }
  std::string typeName() const override { return "SQLiteReadOnlyOpenFailure"; }

 private:
  int code_;
  std::string message_;
};

// Reading another program's SQLite database failed (foreign_copy.h).
class ExternalSQLiteError : public Error {
 public:
  enum class Kind {
    unreadable,           // path
    notARegularFile,      // path
    tooLarge,             // path, bytes, limit
    copyFailed,           // path, reason
    openFailed,           // path, code, message
    readFailed,           // path, reason
    query,                // sql, code, message
    unsupportedArgument,  // index, type
  };

  static ExternalSQLiteError unreadable(std::string path);
  static ExternalSQLiteError notARegularFile(std::string path);
  static ExternalSQLiteError tooLarge(std::string path, int64_t bytes, int64_t limit);
  static ExternalSQLiteError copyFailed(std::string path, std::string reason);
  static ExternalSQLiteError openFailed(std::string path, int code, std::string message);
  static ExternalSQLiteError readFailed(std::string path, std::string reason);
  static ExternalSQLiteError query(std::string sql, int code, std::string message);
  static ExternalSQLiteError unsupportedArgument(int index, std::string type);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }      // also the SQL text of `query`
  const std::string& reason() const { return reason_; }  // also the message and the type name
  int64_t bytes() const { return bytes_; }
  int64_t limit() const { return limit_; }
  int code() const { return code_; }  // also the index of `unsupportedArgument`

  std::string description() const override;
  std::string typeName() const override { return "ExternalSQLiteError"; }
  friend bool operator==(const ExternalSQLiteError& a, const ExternalSQLiteError& b);

 private:
  explicit ExternalSQLiteError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string path_;
  std::string reason_;
  int64_t bytes_ = 0;
  int64_t limit_ = 0;
  int code_ = 0;
};

// The export's refusal of the limits or the data.
class PrivacyExportBoundsFailure : public Error {
 public:
  enum class Kind { invalidBounds, capacity };
  explicit PrivacyExportBoundsFailure(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // "invalidBounds" or "capacity": the caller words it for people.
  std::string description() const override;
  std::string typeName() const override { return "PrivacyExportBoundsFailure"; }

 private:
  Kind kind_;
};

// Thrown by a close whose `completionID` names no undecided row of its item; the whole close
// is rolled back. Renders as
//   settlesNoUndecidedRowOfThisTask(completionID: 7, workItemID: 3)
class WorkCloseRefusal : public Error {
 public:
  WorkCloseRefusal(int64_t completionID, int64_t workItemID)
      : completionID_(completionID), workItemID_(workItemID) {}
  static WorkCloseRefusal settlesNoUndecidedRowOfThisTask(int64_t completionID,
                                                          int64_t workItemID) {
    return WorkCloseRefusal(completionID, workItemID);
  }
  int64_t completionID() const { return completionID_; }
  int64_t workItemID() const { return workItemID_; }
  std::string description() const override;
  std::string typeName() const override { return "WorkCloseRefusal"; }
  bool operator==(const WorkCloseRefusal& o) const {
    return completionID_ == o.completionID_ && workItemID_ == o.workItemID_;
  }

 private:
  int64_t completionID_;
  int64_t workItemID_;
};

// Evidence that `recordEvidence` will not file. Rendered as case text, for example
//   citationDoesNotResolve(evidenceRef: "snapshot:12", snapshotID: 13)
class WorkEvidenceRefusal : public Error {
 public:
  enum class Kind {
    // The reference cites a snapshot that is not the draft's own or does not exist.
    citationDoesNotResolve,
    // Screen evidence whose reference names no snapshot.
    screenEvidenceNamesNoWindow,
    // The reference is empty or only white space.
    referenceHasNoName,
  };

  static WorkEvidenceRefusal citationDoesNotResolve(std::string evidenceRef,
                                                    std::optional<int64_t> snapshotID);
  static WorkEvidenceRefusal screenEvidenceNamesNoWindow(std::string evidenceRef);
  static WorkEvidenceRefusal referenceHasNoName(WorkEvidenceClass evidenceClass);

  Kind kind() const { return kind_; }
  // Payloads; empty for the cases that do not carry them.
  const std::string& evidenceRef() const { return evidenceRef_; }
  const std::optional<int64_t>& snapshotID() const { return snapshotID_; }
  WorkEvidenceClass evidenceClass() const { return evidenceClass_; }

  std::string description() const override;
  std::string typeName() const override { return "WorkEvidenceRefusal"; }
  bool operator==(const WorkEvidenceRefusal& o) const {
    return kind_ == o.kind_ && evidenceRef_ == o.evidenceRef_ && snapshotID_ == o.snapshotID_ &&
           evidenceClass_ == o.evidenceClass_;
  }

 private:
  explicit WorkEvidenceRefusal(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string evidenceRef_;
  std::optional<int64_t> snapshotID_;
  WorkEvidenceClass evidenceClass_ = WorkEvidenceClass::toolClosed;
};

// Thrown by labelWork for a label that names neither a work item nor a candidate; nothing is
// deleted or stored. Renders as "labelNamesNoSubject(day: \"2025-03-07\")".
class WorkLabelRefusal : public Error {
 public:
  explicit WorkLabelRefusal(std::string day) : day_(std::move(day)) {}
  const std::string& day() const { return day_; }
  std::string description() const override;
  std::string typeName() const override { return "WorkLabelRefusal"; }
  bool operator==(const WorkLabelRefusal& o) const { return day_ == o.day_; }

 private:
  std::string day_;
};

}  // namespace tavrel::store
