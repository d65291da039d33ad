// The engine store's errors.
//
// - EngineStoreError: the facade's refusals and faults; the payload is the message.
// - RawMonthCapacityError: more raw months than SQLite can attach at once.
// - StoreConnectionFailure: the connection was invalidated by a state change it could not
//   undo (StoreConnection.ConnectionFailure.invalidated).
// - StoreCheckpointFailure: the owned queue's and the checkpoint work's error.
// - StoreRawAppendFailure: the raw append's error.
// - MemoryAdmissionError: the memory admission's failures (memory_admission.h).
// - MemoryErasePlanningError, MemoryEraseDecodingError: the erase plan's refusals and an
//   erase record that does not decode (erase_plan.h).
// - ForgetIncomplete: a forget that stopped part-way (forget.h).
// - StoreExportDump::Failure: a database file the export dump cannot read (export_dump.h).
// - ForgetScrub::CleanupFailure: the forget functions could not be unregistered
//   (tombstones.h).
// Database errors of SQLite pass through as platform::DatabaseError, and the write lease's
// as store::StoreOwnershipError. Nothing here logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform_errors.h"

namespace tavrel::engine {

class EngineStoreError : public Error {
 public:
  enum class Kind {
    noSuchColumn,
    badIdentifier,
    checkpointBusy,
    sqliteTooOld,
    cannotCreate,
    noSuchMonth,
    badRawInsert,
    undeclaredTable,
    readOnly,
    noSuchFile,
    badHashKey,
    forgetTermTooShort,
    notEngineStore,
    badArgument,
  };

  static EngineStoreError noSuchColumn(std::string name) {
    return {Kind::noSuchColumn, std::move(name)};
  }
  static EngineStoreError badIdentifier(std::string text) {
    return {Kind::badIdentifier, std::move(text)};
  }
  // A TRUNCATE checkpoint found the file busy; `file` as the store reports its files.
  static EngineStoreError checkpointBusy(std::string schema, std::string file) {
    EngineStoreError e(Kind::checkpointBusy, std::move(file));
    e.schema_ = std::move(schema);
    return e;
  }
  static EngineStoreError sqliteTooOld(std::string version) {
    return {Kind::sqliteTooOld, std::move(version)};
  }
  static EngineStoreError cannotCreate(std::string path) {
    return {Kind::cannotCreate, std::move(path)};
  }
  static EngineStoreError noSuchMonth(std::string month) {
    return {Kind::noSuchMonth, std::move(month)};
  }
  static EngineStoreError badRawInsert(std::string what) {
    return {Kind::badRawInsert, std::move(what)};
  }
  static EngineStoreError undeclaredTable(std::string table) {
    return {Kind::undeclaredTable, std::move(table)};
  }
  static EngineStoreError readOnly(std::string operation) {
    return {Kind::readOnly, std::move(operation)};
  }
  static EngineStoreError noSuchFile(std::string path) {
    return {Kind::noSuchFile, std::move(path)};
  }
  static EngineStoreError badHashKey() { return {Kind::badHashKey, {}}; }
  static EngineStoreError forgetTermTooShort() { return {Kind::forgetTermTooShort, {}}; }
  // A file that is not an engine store file: another application's database, one written
  // by a newer version, or not a regular file. Nothing of it was changed.
  static EngineStoreError notEngineStore(std::string path) {
    return {Kind::notEngineStore, std::move(path)};
  }

  // An argument outside what the operation accepts; the payload says which and why.
  static EngineStoreError badArgument(std::string what) {
    return {Kind::badArgument, std::move(what)};
  }

  Kind kind() const { return kind_; }
  // The case's payload: a name, a path, a month, an operation or a sentence.
  const std::string& payload() const { return payload_; }
  // checkpointBusy only: the schema of the busy file.
  const std::string& schema() const { return schema_; }
  std::string description() const override;
  std::string typeName() const override { return "EngineStoreError"; }
  friend bool operator==(const EngineStoreError& a, const EngineStoreError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.schema_ == b.schema_;
  }

 private:
  EngineStoreError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
  std::string schema_;
};

class RawMonthCapacityError : public Error {
 public:
  RawMonthCapacityError(int64_t required, int64_t limit) : required_(required), limit_(limit) {}
  int64_t required() const { return required_; }
  int64_t limit() const { return limit_; }
  std::string description() const override;
  std::string typeName() const override { return "RawMonthCapacityError"; }

 private:
  int64_t required_, limit_;
};

// StoreConnection.ConnectionFailure: its one case, invalidated.
class StoreConnectionFailure : public Error {
 public:
  std::string description() const override {
    return "the engine store's connection was invalidated; close the store and open it again";
  }
  std::string typeName() const override { return "StoreConnection.ConnectionFailure"; }
};

class StoreCheckpointFailure : public Error {
 public:
  enum class Kind {
    unavailable,
    worker,
    policyRestore,
    inProgress,
    debtUnresolved,
    invalidated,
    cancelled,
    closePending,
    invalidCompletion,
  };
  static StoreCheckpointFailure unavailable(std::string text) {
    return {Kind::unavailable, std::move(text)};
  }
  static StoreCheckpointFailure worker(std::string text) { return {Kind::worker, std::move(text)}; }
  static StoreCheckpointFailure policyRestore(std::string text) {
    return {Kind::policyRestore, std::move(text)};
  }
  static StoreCheckpointFailure inProgress() { return {Kind::inProgress, {}}; }
  static StoreCheckpointFailure debtUnresolved() { return {Kind::debtUnresolved, {}}; }
  static StoreCheckpointFailure invalidated() { return {Kind::invalidated, {}}; }
  static StoreCheckpointFailure cancelled() { return {Kind::cancelled, {}}; }
  static StoreCheckpointFailure closePending() { return {Kind::closePending, {}}; }
  static StoreCheckpointFailure invalidCompletion() { return {Kind::invalidCompletion, {}}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string description() const override;
  std::string typeName() const override { return "StoreCheckpointFailure"; }
  friend bool operator==(const StoreCheckpointFailure& a, const StoreCheckpointFailure& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  StoreCheckpointFailure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class StoreRawAppendFailure : public Error {
 public:
  enum class Kind {
    unavailable,
    sqlite,
    invalidBatch,
    invalidCompletion,
    cancelled,
    closePending,
    admissionChanged,
    operationFailed,
  };
  static StoreRawAppendFailure unavailable(std::string text) {
    return {Kind::unavailable, std::move(text), 0};
  }
  static StoreRawAppendFailure sqlite(std::string phase, int32_t code) {
    return {Kind::sqlite, std::move(phase), code};
  }
  static StoreRawAppendFailure invalidBatch() { return {Kind::invalidBatch, {}, 0}; }
  static StoreRawAppendFailure invalidCompletion() { return {Kind::invalidCompletion, {}, 0}; }
  static StoreRawAppendFailure cancelled() { return {Kind::cancelled, {}, 0}; }
  static StoreRawAppendFailure closePending() { return {Kind::closePending, {}, 0}; }
  static StoreRawAppendFailure admissionChanged() { return {Kind::admissionChanged, {}, 0}; }
  static StoreRawAppendFailure operationFailed() { return {Kind::operationFailed, {}, 0}; }

  Kind kind() const { return kind_; }
  // unavailable: the reason; sqlite: the phase.
  const std::string& text() const { return text_; }
  int32_t code() const { return code_; }
  std::string description() const override;
  std::string typeName() const override { return "StoreRawAppendFailure"; }
  friend bool operator==(const StoreRawAppendFailure& a, const StoreRawAppendFailure& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.code_ == b.code_;
  }

 private:
  StoreRawAppendFailure(Kind kind, std::string text, int32_t code)
      : kind_(kind), text_(std::move(text)), code_(code) {}
  Kind kind_;
  std::string text_;
  int32_t code_;
};

// The memory admission's failure; nothing waits or retries (memory_admission.h).
class MemoryAdmissionError : public Error {
 public:
  enum class Kind { io, invalidInput, metadataMissing, invalidState, changedFile, locked, limit };
  static MemoryAdmissionError io(int32_t error) { return {Kind::io, error}; }
  static MemoryAdmissionError invalidInput() { return {Kind::invalidInput, 0}; }
  static MemoryAdmissionError metadataMissing() { return {Kind::metadataMissing, 0}; }
  static MemoryAdmissionError invalidState() { return {Kind::invalidState, 0}; }
  static MemoryAdmissionError changedFile() { return {Kind::changedFile, 0}; }
  static MemoryAdmissionError locked() { return {Kind::locked, 0}; }
  static MemoryAdmissionError limit() { return {Kind::limit, 0}; }
  Kind kind() const { return kind_; }
  int32_t error() const { return error_; }  // io only
  std::string description() const override;
  std::string typeName() const override { return "MemoryAdmissionError"; }
  friend bool operator==(const MemoryAdmissionError& a, const MemoryAdmissionError& b) {
    return a.kind_ == b.kind_ && a.error_ == b.error_;
  }

 private:
  MemoryAdmissionError(Kind kind, int32_t error) : kind_(kind), error_(error) {}
  Kind kind_;
  int32_t error_;
};

class MemoryErasePlanningError : public Error {
 public:
  // invalidScope is part of the type; nothing in the store throws it.
  enum class Kind { readOnlyRequired, invalidScope, invalidIdentity, limit };
  explicit MemoryErasePlanningError(Kind kind) : kind_(kind) {}
  static MemoryErasePlanningError readOnlyRequired() {
    return MemoryErasePlanningError(Kind::readOnlyRequired);
  }
  static MemoryErasePlanningError invalidIdentity() {
    return MemoryErasePlanningError(Kind::invalidIdentity);
  }
  static MemoryErasePlanningError limit() { return MemoryErasePlanningError(Kind::limit); }
  Kind kind() const { return kind_; }
  std::string description() const override;
  std::string typeName() const override { return "MemoryErasePlanningError"; }
  friend bool operator==(const MemoryErasePlanningError& a, const MemoryErasePlanningError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// A JSON decoding failure of an erase record; the description is the decoder's text.
class MemoryEraseDecodingError : public Error {
 public:
  explicit MemoryEraseDecodingError(std::string text) : text_(std::move(text)) {}
  std::string description() const override { return text_; }
  std::string typeName() const override { return "DecodingError"; }

 private:
  std::string text_;
};

// A forget that stopped part-way: the error that stopped it, with the files that were not
// cleaned (their names as reported). Running the same forget again completes the work.
class ForgetIncomplete : public Error {
 public:
  ForgetIncomplete(std::string cause, std::vector<std::string> uncleaned)
      : cause_(std::move(cause)), uncleaned_(std::move(uncleaned)) {}
  const std::vector<std::string>& uncleanedFiles() const { return uncleaned_; }
  std::string description() const override;
  std::string typeName() const override { return "ForgetIncomplete"; }

 private:
  std::string cause_;
  std::vector<std::string> uncleaned_;
};

namespace StoreExportDump {

// The file cannot be opened, read, or holds text that is not UTF-8.
class Failure : public Error {
 public:
  std::string description() const override { return "the database file is unreadable"; }
  std::string typeName() const override { return "StoreExportDump.Failure"; }
};

}  // namespace StoreExportDump

namespace ForgetScrub {

// The failure to unregister the SQL functions.
class CleanupFailure : public Error {
 public:
  std::string description() const override { return "the forget functions could not be removed"; }
  std::string typeName() const override { return "ForgetScrub.Functions.CleanupFailure"; }
};

}  // namespace ForgetScrub

// How a synchronous checkpoint treats a busy file.
enum class CheckpointMode { passive, truncate };
std::string_view checkpointModeText(CheckpointMode mode);
std::optional<CheckpointMode> checkpointMode(std::string_view text);

}  // namespace tavrel::engine
