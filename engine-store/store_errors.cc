#include "engine-store/store_errors.h"

namespace tavrel::engine {

std::string EngineStoreError::description() const {
  switch (kind_) {
    case Kind::noSuchColumn:
      return "no such column: " + payload_;
    case Kind::badIdentifier:
      return "not an identifier: " + payload_;
    case Kind::checkpointBusy:
      return "checkpoint busy: " + payload_;
    case Kind::sqliteTooOld:
      return "SQLite " + payload_ + " is older than 3.42.0";
    case Kind::cannotCreate:
      return "cannot create " + payload_;
    case Kind::noSuchMonth:
      return "no raw file for the month " + payload_;
    case Kind::badRawInsert:
      return "bad raw insert: " + payload_;
    case Kind::undeclaredTable:
      return "undeclared table: " + payload_;
    case Kind::readOnly:
      return "read-only store: " + payload_;
    case Kind::noSuchFile:
      return "no such file: " + payload_;
    case Kind::badHashKey:
      return "the hash key is longer than 64 bytes";
    case Kind::forgetTermTooShort:
      return "the term to forget is shorter than 3 characters";
    case Kind::notEngineStore:
      return "not an engine store file (another database, a newer version, or not a regular "
             "file): " +
             payload_;
    case Kind::badArgument:
      return "bad argument: " + payload_;
  }
  return payload_;
}

std::string RawMonthCapacityError::description() const {
  return "Nothing was deleted. This account has " + std::to_string(required_) +
         " raw months; this SQLite build allows " + std::to_string(limit_) +
         " attached databases. This erase requires a supported larger-history deletion path. "
         "Keep your memory files and contact support; preview and export remain available.";
}

std::string StoreCheckpointFailure::description() const {
  switch (kind_) {
    case Kind::unavailable:
    case Kind::worker:
      return text_;
    case Kind::policyRestore:
      return "automatic checkpoint policy not restored: " + text_;
    case Kind::inProgress:
      return "another engine store operation is in progress; try again";
    case Kind::debtUnresolved:
      return "an engine store checkpoint is unresolved; writes wait for a successful checkpoint";
    case Kind::invalidated:
      return "the engine store is closed or no longer usable";
    case Kind::cancelled:
      return "cancelled";
    case Kind::closePending:
      return "the engine store has not finished closing; try again";
    case Kind::invalidCompletion:
      return "the outcome does not belong to this work";
  }
  return text_;
}

std::string StoreRawAppendFailure::description() const {
  switch (kind_) {
    case Kind::unavailable:
      return text_;
    case Kind::sqlite:
      return "raw append: " + text_ + ": SQLite " + std::to_string(code_);
    case Kind::invalidBatch:
      return "raw append: the batch is too large or holds an unbindable value";
    case Kind::invalidCompletion:
      return "raw append: the outcome does not belong to this work";
    case Kind::cancelled:
      return "raw append: cancelled";
    case Kind::closePending:
      return "raw append: the connection has not closed yet";
    case Kind::admissionChanged:
      return "raw append: the write admission changed";
    case Kind::operationFailed:
      return "raw append: the operation failed";
  }
  return text_;
}

std::string MemoryAdmissionError::description() const {
  switch (kind_) {
    case Kind::io:
      return "io(" + std::to_string(error_) + ")";
    case Kind::invalidInput:
      return "invalidInput";
    case Kind::metadataMissing:
      return "metadataMissing";
    case Kind::invalidState:
      return "invalidState";
    case Kind::changedFile:
      return "changedFile";
    case Kind::locked:
      return "locked";
    case Kind::limit:
      return "limit";
  }
  return "";
}

std::string MemoryErasePlanningError::description() const {
  switch (kind_) {
    case Kind::readOnlyRequired:
      return "readOnlyRequired";
    case Kind::invalidScope:
      return "invalidScope";
    case Kind::invalidIdentity:
      return "invalidIdentity";
    case Kind::limit:
      return "limit";
  }
  return "";
}

std::string ForgetIncomplete::description() const {
  std::string files;
  for (size_t i = 0; i < uncleaned_.size(); ++i) files += (i ? ", " : "") + uncleaned_[i];
  return cause_ + "; not yet cleaned: " + files + "; forget the term again to finish";
}

std::string_view checkpointModeText(CheckpointMode mode) {
  return mode == CheckpointMode::passive ? "PASSIVE" : "TRUNCATE";
}

std::optional<CheckpointMode> checkpointMode(std::string_view text) {
  if (text == "PASSIVE") return CheckpointMode::passive;
  if (text == "TRUNCATE") return CheckpointMode::truncate;
  return std::nullopt;
}

}  // namespace tavrel::engine
