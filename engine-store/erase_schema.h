// Schema stamps and database bindings of the erase plan: the proof that a database an erase
// touches is the file, with the schema, that was observed when the plan was made.
//
// A stamp is the database's kind (which migration set it must carry), SQLite's schema
// cookie, the applied migrations and a SHA-256 digest of its whole schema listing. It is
// taken through an open read-only engine store (`observe`) or from a file on a private
// read-only connection (`inspectExisting`). Every read is bounded before its large queries
// run; a bound broken throws MemoryErasePlanningError::limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine-store/erase_plan.h"
#include "engine-store/store_values.h"
#include "platform/database.h"

namespace tavrel::engine {

class EngineStore;

struct MemoryEraseSchemaStamp {
  enum class Kind { memory, raw, combined };
  static const char* rawValue(Kind k);
  static std::optional<Kind> kind(std::string_view rawValue);

  Kind kind_ = Kind::memory;
  int64_t cookie = 0;
  std::vector<std::string> migrations;
  std::vector<uint8_t> digest;

  // Throws invalidIdentity for a cookie outside 0...2^31-1, a digest not of 32 bytes, or
  // migrations other than the kind's list.
  void validate() const;
  PyJSON json() const;
  // Throws MemoryEraseDecodingError.
  static MemoryEraseSchemaStamp decode(const PyJSON& json);
  friend bool operator==(const MemoryEraseSchemaStamp&, const MemoryEraseSchemaStamp&) = default;
};

struct MemoryEraseDatabaseObservation {
  MemoryEraseSQLSelection::Database database;
  MemoryEraseSchemaStamp schema;
  friend bool operator==(const MemoryEraseDatabaseObservation&,
                         const MemoryEraseDatabaseObservation&) = default;
};

struct MemoryEraseDatabaseBinding {
  MemoryEraseSQLSelection::Database database;
  uint64_t device = 0;
  uint64_t inode = 0;
  MemoryEraseSchemaStamp schema;
  PyJSON json() const;
  static MemoryEraseDatabaseBinding decode(const PyJSON& json);
  friend bool operator==(const MemoryEraseDatabaseBinding&,
                         const MemoryEraseDatabaseBinding&) = default;
};

// What the side that executed a plan hands back: which operation, which plan, which files.
struct MemoryEraseSQLCompletion {
  std::string operationID;
  std::vector<uint8_t> planDigest;
  std::vector<uint8_t> databaseDigest;
};

namespace MemoryEraseSchema {
// The kind's migration identifiers, ascending.
std::vector<std::string> identifiers(MemoryEraseSchemaStamp::Kind kind);
// The stamp of schema `schema` on a connection inside a read.
MemoryEraseSchemaStamp read(platform::Database& db, const StoreIdentifier& schema,
                            MemoryEraseSchemaStamp::Kind kind);
// Through an engine store opened read-only; readOnlyRequired otherwise.
MemoryEraseSchemaStamp observe(EngineStore& store, const StoreIdentifier& schema,
                               MemoryEraseSchemaStamp::Kind kind);
// From an existing file on a private read-only connection; every failure is invalidIdentity.
MemoryEraseSchemaStamp inspectExisting(const std::string& path, MemoryEraseSchemaStamp::Kind kind);
}  // namespace MemoryEraseSchema

}  // namespace tavrel::engine
