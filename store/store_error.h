// The store's error: every refusal of the app database's handle and of its query areas.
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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_case.h"
#include "platform/platform_errors.h"

namespace tavrel::store {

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

}  // namespace tavrel::store
