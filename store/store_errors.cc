#include "store/store_errors.h"

#include "platform/local_time.h"
#include "platform/text.h"

namespace tavrel::store {

StoreError StoreError::notFound(std::string table, int64_t id) {
  StoreError e(Kind::notFound);
  e.table_ = std::move(table);
  e.id_ = id;
  return e;
}

StoreError StoreError::builtinExclusion(int64_t id) {
  StoreError e(Kind::builtinExclusion);
  e.id_ = id;
  return e;
}

StoreError StoreError::missingID(std::string table) {
  StoreError e(Kind::missingID);
  e.table_ = std::move(table);
  return e;
}

StoreError StoreError::invalidArgument(std::string reason) {
  StoreError e(Kind::invalidArgument);
  e.reason_ = std::move(reason);
  return e;
}

StoreError StoreError::storageUnavailable(std::string path, std::string reason) {
  StoreError e(Kind::storageUnavailable);
  e.path_ = std::move(path);
  e.reason_ = std::move(reason);
  return e;
}

StoreError StoreError::schemaBehind(std::vector<std::string> pending) {
  StoreError e(Kind::schemaBehind);
  e.pending_ = std::move(pending);
  return e;
}

const char* StoreError::kindName(Kind kind) {
  switch (kind) {
    case Kind::notFound:
      return "notFound";
    case Kind::builtinExclusion:
      return "builtinExclusion";
    case Kind::missingID:
      return "missingID";
    case Kind::invalidArgument:
      return "invalidArgument";
    case Kind::storageUnavailable:
      return "storageUnavailable";
    case Kind::schemaBehind:
      return "schemaBehind";
  }
  return "unknown";
}

std::string StoreError::description() const {
  std::string out = kindName(kind_);
  out += "(";
  switch (kind_) {
    case Kind::notFound:
      out += "table: " + platform::debugQuoted(table_) + ", id: " + std::to_string(id_);
      break;
    case Kind::builtinExclusion:
      out += "id: " + std::to_string(id_);
      break;
    case Kind::missingID:
      out += "table: " + platform::debugQuoted(table_);
      break;
    case Kind::invalidArgument:
      out += "reason: " + platform::debugQuoted(reason_);
      break;
    case Kind::storageUnavailable:
      out +=
          "path: " + platform::debugQuoted(path_) + ", reason: " + platform::debugQuoted(reason_);
      break;
    case Kind::schemaBehind: {
      out += "pending: [";
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (i > 0) out += ", ";
        out += platform::debugQuoted(pending_[i]);
      }
      out += "]";
      break;
    }
  }
  out += ")";
  return out;
}

json::Value StoreError::casePayload() const {
  json::Value out = json::Value(json::Object{});
  switch (kind_) {
    case Kind::notFound:
      out.set("table", table_);
      out.set("id", id_);
      break;
    case Kind::builtinExclusion:
      out.set("id", id_);
      break;
    case Kind::missingID:
      out.set("table", table_);
      break;
    case Kind::invalidArgument:
      out.set("reason", reason_);
      break;
    case Kind::storageUnavailable:
      out.set("path", path_);
      out.set("reason", reason_);
      break;
    case Kind::schemaBehind: {
      json::Array names;
      for (const std::string& name : pending_) names.emplace_back(name);
      out.set("pending", json::Value(std::move(names)));
      break;
    }
  }
  return out;
}

bool operator==(const StoreError& a, const StoreError& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case StoreError::Kind::notFound:
      return a.table_ == b.table_ && a.id_ == b.id_;
    case StoreError::Kind::builtinExclusion:
      return a.id_ == b.id_;
    case StoreError::Kind::missingID:
      return a.table_ == b.table_;
    case StoreError::Kind::invalidArgument:
      return a.reason_ == b.reason_;
    case StoreError::Kind::storageUnavailable:
      return a.path_ == b.path_ && a.reason_ == b.reason_;
    case StoreError::Kind::schemaBehind:
      return a.pending_ == b.pending_;
  }
  return false;
}

void requireKnownTimeZone(std::string_view zoneID) {
  if (!zoneID.empty() && !platform::isKnownTimeZone(zoneID)) {
    throw StoreError::invalidArgument("unknown time zone: " + std::string(zoneID));
  }
}

// ---- ExternalSQLiteError -------------------------------------------------------------------

ExternalSQLiteError ExternalSQLiteError::unreadable(std::string path) {
  ExternalSQLiteError e(Kind::unreadable);
  e.path_ = std::move(path);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::notARegularFile(std::string path) {
  ExternalSQLiteError e(Kind::notARegularFile);
  e.path_ = std::move(path);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::tooLarge(std::string path, int64_t bytes, int64_t limit) {
  ExternalSQLiteError e(Kind::tooLarge);
  e.path_ = std::move(path);
  e.bytes_ = bytes;
  e.limit_ = limit;
  return e;
}
ExternalSQLiteError ExternalSQLiteError::copyFailed(std::string path, std::string reason) {
  ExternalSQLiteError e(Kind::copyFailed);
  e.path_ = std::move(path);
  e.reason_ = std::move(reason);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::openFailed(std::string path, int code,
                                                    std::string message) {
  ExternalSQLiteError e(Kind::openFailed);
  e.path_ = std::move(path);
  e.code_ = code;
  e.reason_ = std::move(message);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::readFailed(std::string path, std::string reason) {
  ExternalSQLiteError e(Kind::readFailed);
  e.path_ = std::move(path);
  e.reason_ = std::move(reason);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::query(std::string sql, int code, std::string message) {
  ExternalSQLiteError e(Kind::query);
  e.path_ = std::move(sql);
  e.code_ = code;
  e.reason_ = std::move(message);
  return e;
}
ExternalSQLiteError ExternalSQLiteError::unsupportedArgument(int index, std::string type) {
  ExternalSQLiteError e(Kind::unsupportedArgument);
  e.code_ = index;
  e.reason_ = std::move(type);
  return e;
}

std::string ExternalSQLiteError::description() const {
  switch (kind_) {
    case Kind::unreadable:
      return "cannot read " + path_;
    case Kind::notARegularFile:
      return path_ + " is not a regular file";
    case Kind::tooLarge:
      return path_ + " is too large to read (" + std::to_string(bytes_) + " bytes; the limit is " +
             std::to_string(limit_) + ")";
    case Kind::copyFailed:
      return "cannot copy " + path_ + ": " + reason_;
    case Kind::openFailed:
      return "cannot open the copy of " + path_ + " (SQLite " + std::to_string(code_) +
             "): " + reason_;
    case Kind::readFailed:
      return reason_;
    case Kind::query:
      return "query failed (SQLite " + std::to_string(code_) + "): " + reason_;
    case Kind::unsupportedArgument:
      return "argument " + std::to_string(code_) + " has an unsupported type: " + reason_;
  }
  return "external database error";
}

bool operator==(const ExternalSQLiteError& a, const ExternalSQLiteError& b) {
  return a.kind_ == b.kind_ && a.path_ == b.path_ && a.reason_ == b.reason_ &&
         a.bytes_ == b.bytes_ && a.limit_ == b.limit_ && a.code_ == b.code_;
}

// ---- PrivacyExportBoundsFailure ------------------------------------------------------------

std::string PrivacyExportBoundsFailure::description() const {
  return kind_ == Kind::invalidBounds ? "invalidBounds" : "capacity";
}

// ---- The work list's refusals --------------------------------------------------------------

std::string WorkCloseRefusal::description() const {
  return "settlesNoUndecidedRowOfThisTask(completionID: " + std::to_string(completionID_) +
         ", workItemID: " + std::to_string(workItemID_) + ")";
}

WorkEvidenceRefusal WorkEvidenceRefusal::citationDoesNotResolve(std::string evidenceRef,
                                                                std::optional<int64_t> snapshotID) {
  WorkEvidenceRefusal e(Kind::citationDoesNotResolve);
  e.evidenceRef_ = std::move(evidenceRef);
  e.snapshotID_ = snapshotID;
  return e;
}

WorkEvidenceRefusal WorkEvidenceRefusal::screenEvidenceNamesNoWindow(std::string evidenceRef) {
  WorkEvidenceRefusal e(Kind::screenEvidenceNamesNoWindow);
  e.evidenceRef_ = std::move(evidenceRef);
  return e;
}

WorkEvidenceRefusal WorkEvidenceRefusal::referenceHasNoName(WorkEvidenceClass evidenceClass) {
  WorkEvidenceRefusal e(Kind::referenceHasNoName);
  e.evidenceClass_ = evidenceClass;
  return e;
}

std::string WorkEvidenceRefusal::description() const {
  switch (kind_) {
    case Kind::citationDoesNotResolve:
      return "citationDoesNotResolve(evidenceRef: " + platform::debugQuoted(evidenceRef_) +
             ", snapshotID: " + (snapshotID_ ? std::to_string(*snapshotID_) : "nil") + ")";
    case Kind::screenEvidenceNamesNoWindow:
      return "screenEvidenceNamesNoWindow(evidenceRef: " + platform::debugQuoted(evidenceRef_) +
             ")";
    case Kind::referenceHasNoName:
      return "referenceHasNoName(evidenceClass: " +
             platform::debugQuoted(enumText(evidenceClass_)) + ")";
  }
  return "WorkEvidenceRefusal";
}

std::string WorkLabelRefusal::description() const {
  return "labelNamesNoSubject(day: \"" + day_ + "\")";
}

}  // namespace tavrel::store
