#include "engine-store/erase_schema.h"

#include <algorithm>

#include "engine-core/digest.h"
#include "engine-store/engine_store.h"
#include "engine-store/store_schema.h"
#include "platform/migrator.h"

namespace tavrel::engine {

namespace {

using Stamp = MemoryEraseSchemaStamp;

[[noreturn]] void limit() { throw MemoryErasePlanningError::limit(); }
[[noreturn]] void invalidEraseSchema() { throw MemoryErasePlanningError::invalidIdentity(); }

std::optional<int64_t> single(platform::Database& db, const std::string& sql) {
  std::optional<platform::Row> row = db.fetchOne(sql);
  if (!row || row->size() == 0) return std::nullopt;
  return row->getOptionalInt64(size_t{0});
}

PyJSON bytesJSON(const std::vector<uint8_t>& bytes) {
  PyJSON::Array a;
  a.reserve(bytes.size());
  for (uint8_t b : bytes) a.emplace_back(static_cast<int64_t>(b));
  return PyJSON(std::move(a));
}

[[noreturn]] void decodeFailure(const std::string& text) { throw MemoryEraseDecodingError(text); }

const PyJSON& needEraseSchema(const PyJSON& v, const char* key) {
  const PyJSONObject* o = v.objectValue();
  if (o == nullptr)
    decodeFailure("Expected to decode Dictionary<String, Any> but found another value instead.");
  const PyJSON* m = o->find(key);
  if (m == nullptr) decodeFailure(std::string("No value associated with key \"") + key + "\".");
  return *m;
}

int64_t int64EraseSchema(const PyJSON& v) {
  if (v.type() != PyJSON::Type::integer) {
    decodeFailure("Expected to decode Int64 but found another value instead.");
  }
  return *v.intValue();
}

}  // namespace

const char* Stamp::rawValue(Kind k) {
  switch (k) {
    case Kind::memory:
      return "memory";
    case Kind::raw:
      return "raw";
    case Kind::combined:
      return "combined";
  }
  return "";
}

std::optional<Stamp::Kind> Stamp::kind(std::string_view raw) {
  for (Kind k : {Kind::memory, Kind::raw, Kind::combined}) {
    if (raw == rawValue(k)) return k;
  }
  return std::nullopt;
}

std::vector<std::string> MemoryEraseSchema::identifiers(Stamp::Kind kind) {
  std::vector<std::string> out;
  if (kind != Stamp::Kind::raw) {
    const auto& m = StoreSchema::memoryMigrationIdentifiers();
    out.insert(out.end(), m.begin(), m.end());
  }
  if (kind != Stamp::Kind::memory) {
    const auto& r = StoreSchema::rawMigrationIdentifiers();
    out.insert(out.end(), r.begin(), r.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Stamp::validate() const {
  if (static_cast<uint64_t>(cookie) >= 2147483648u || digest.size() != 32 ||
      migrations != MemoryEraseSchema::identifiers(kind_)) {
    invalidEraseSchema();
  }
}

PyJSON Stamp::json() const {
  PyJSON::Array m(migrations.begin(), migrations.end());
  return PyJSON(PyJSONObject{{"cookie", cookie},
                             {"digest", bytesJSON(digest)},
                             {"kind", rawValue(kind_)},
                             {"migrations", PyJSON(std::move(m))}});
}

Stamp Stamp::decode(const PyJSON& v) {
  Stamp s;
  s.cookie = int64EraseSchema(needEraseSchema(v, "cookie"));
  const PyJSON::Array* d = needEraseSchema(v, "digest").arrayValue();
  if (d == nullptr) decodeFailure("Expected to decode Array<Any> but found another value instead.");
  for (const PyJSON& b : *d) {
    int64_t n = int64EraseSchema(b);
    if (n < 0 || n > 255) decodeFailure("Number does not fit in UInt8.");
    s.digest.push_back(static_cast<uint8_t>(n));
  }
  const std::string* k = needEraseSchema(v, "kind").stringValue();
  std::optional<Kind> kind = k ? Stamp::kind(*k) : std::nullopt;
  if (!kind) decodeFailure("Cannot initialize Kind from invalid String value");
  s.kind_ = *kind;
  const PyJSON::Array* m = needEraseSchema(v, "migrations").arrayValue();
  if (m == nullptr) decodeFailure("Expected to decode Array<Any> but found another value instead.");
  for (const PyJSON& id : *m) {
    const std::string* t = id.stringValue();
    if (t == nullptr) decodeFailure("Expected to decode String but found another value instead.");
    s.migrations.push_back(*t);
  }
  return s;
}

PyJSON MemoryEraseDatabaseBinding::json() const {
  // Device and inode above 2^63 have no JSON integer form in the engine's JSON values.
  if (device > static_cast<uint64_t>(INT64_MAX) || inode > static_cast<uint64_t>(INT64_MAX)) {
    throw MemoryErasePlanningError::invalidIdentity();
  }
  return PyJSON(PyJSONObject{{"database", database.json()},
                             {"device", static_cast<int64_t>(device)},
                             {"inode", static_cast<int64_t>(inode)},
                             {"schema", schema.json()}});
}

MemoryEraseDatabaseBinding MemoryEraseDatabaseBinding::decode(const PyJSON& v) {
  MemoryEraseDatabaseBinding b;
  b.database = MemoryEraseSQLSelection::Database::decode(needEraseSchema(v, "database"));
  int64_t device = int64EraseSchema(needEraseSchema(v, "device"));
  int64_t inode = int64EraseSchema(needEraseSchema(v, "inode"));
  if (device < 0 || inode < 0) decodeFailure("Number does not fit in UInt64.");
  b.device = static_cast<uint64_t>(device);
  b.inode = static_cast<uint64_t>(inode);
  b.schema = Stamp::decode(needEraseSchema(v, "schema"));
  return b;
}

Stamp MemoryEraseSchema::read(platform::Database& db, const StoreIdentifier& schema,
                              Stamp::Kind kind) {
  const std::string s = schema.name();
  const std::string table = platform::DatabaseMigrator::kRecordTable;
  // 1-5. Bounds before the large queries.
  std::optional<int64_t> cookie = single(db, "PRAGMA " + s + ".schema_version");
  if (!cookie) limit();
  std::optional<int64_t> entries = single(db, "SELECT COUNT(*) FROM " + s + ".sqlite_master");
  if (!entries || *entries > 1024) limit();
  std::optional<int64_t> size =
      single(db,
             "SELECT COALESCE(SUM(length(CAST(type AS BLOB))+length(CAST(name AS BLOB))+\n"
             "  length(CAST(tbl_name AS BLOB))+length(CAST(COALESCE(sql,'') AS BLOB))),0)\nFROM " +
                 s + ".sqlite_master");
  if (!size || *size < 0 || *size > 4194304) limit();
  std::optional<int64_t> applied = single(db, "SELECT COUNT(*) FROM " + s + "." + table);
  if (!applied || *applied > 32) limit();
  std::optional<int64_t> idBytes = single(
      db, "SELECT COALESCE(SUM(length(CAST(identifier AS BLOB))),0) FROM " + s + "." + table);
  if (!idBytes || *idBytes < 0 || *idBytes > 4096) limit();
  // 6.
  Stamp stamp;
  stamp.kind_ = kind;
  stamp.cookie = *cookie;
  for (const platform::Row& row :
       db.fetchAll("SELECT identifier FROM " + s + "." + table + " ORDER BY identifier LIMIT 33")) {
    stamp.migrations.push_back(row.getOptionalString(size_t{0}).value_or(""));
  }
  // 7, 8. The listing as JSON arrays of four texts or nulls.
  PyJSON::Array listing;
  for (const platform::Row& row :
       db.fetchAll("SELECT type,name,tbl_name,sql FROM " + s +
                   ".sqlite_master ORDER BY type,name,tbl_name LIMIT 1025")) {
    PyJSON::Array cells;
    for (size_t i = 0; i < 4; ++i) {
      std::optional<std::string> t = row.getOptionalString(i);
      cells.push_back(t ? PyJSON(*t) : PyJSON());
    }
    listing.emplace_back(std::move(cells));
  }
  std::string text = PyJSON(std::move(listing)).jdump();
  if (text.size() > 4194304) limit();
  // 9-11.
  stamp.digest = Hashlib::sha256(text);
  if (stamp.cookie < 0 || stamp.cookie > 2147483647 || stamp.migrations != identifiers(kind)) {
    invalidEraseSchema();
  }
  return stamp;
}

Stamp MemoryEraseSchema::observe(EngineStore& store, const StoreIdentifier& schema,
                                 Stamp::Kind kind) {
  if (!store.options().readOnly) throw MemoryErasePlanningError::readOnlyRequired();
  return store.read([&](const EngineReader& r) { return read(r.db(), schema, kind); });
}

Stamp MemoryEraseSchema::inspectExisting(const std::string& path, Stamp::Kind kind) {
  try {
    platform::DatabaseConfiguration c;
    c.readonly = true;
    c.createIfMissing = false;
    c.busyTimeoutMs = 200;
    c.foreignKeysEnabled = false;
    c.label = "TavrelEngineStore";
    c.prepareDatabase.push_back([](platform::Database& db) {
      db.execute("PRAGMA query_only=ON");
      db.execute("PRAGMA trusted_schema=OFF");
      db.execute("PRAGMA secure_delete=ON");
    });
    platform::Database db(path, c);
    std::optional<Stamp> stamp;
    db.inTransaction(platform::TransactionKind::deferred,
                     [&] { stamp = read(db, StoreIdentifier::validating("main"), kind); });
    return *stamp;
  } catch (const std::exception&) {
    throw MemoryErasePlanningError::invalidIdentity();
  }
}

}  // namespace tavrel::engine
