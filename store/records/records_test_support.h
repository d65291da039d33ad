// Fixtures of the stored-record tests: a migrated in-memory database and the sample records
// of every family (store/records/record_samples.h).
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/database.h"
#include "store/records/app_records_samples.h"
#include "store/records/call_records_samples.h"
#include "store/records/chronicle_records_samples.h"
#include "store/records/entity_records_samples.h"
#include "store/records/fact_records_samples.h"
#include "store/records/flow_records_samples.h"
#include "store/records/invocation_record_samples.h"
#include "store/records/job_record_samples.h"
#include "store/records/memory_records_samples.h"
#include "store/records/record_samples.h"
#include "store/records/snapshot_records_samples.h"
#include "store/records/time_records_samples.h"
#include "store/records/work_records_samples.h"
#include "store/schema/migrator.h"

namespace tavrel::store::testing {

// A private in-memory database with the full schema. With `foreignKeys` false the sample
// rows need not point at existing rows.
// The schema is migrated once per test program and copied into each new database.
inline std::unique_ptr<platform::Database> migratedDatabase(bool foreignKeys = true) {
  static std::once_flag once;
  static std::string image;
  std::call_once(once, [] {
    platform::Database source(":memory:", platform::DatabaseConfiguration{});
    storeMigrator().migrate(source);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(source.raw(), "main", &size, 0);
    if (bytes == nullptr) throw std::runtime_error("cannot serialise the migrated schema");
    image.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
  });
  platform::DatabaseConfiguration configuration;
  configuration.foreignKeysEnabled = foreignKeys;
  auto db = std::make_unique<platform::Database>(":memory:", configuration);
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  std::memcpy(copy, image.data(), image.size());
  int rc = sqlite3_deserialize(db->raw(), "main", copy, static_cast<sqlite3_int64>(image.size()),
                               static_cast<sqlite3_int64>(image.size()),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot load the migrated schema");
  return db;
}

}  // namespace tavrel::store::testing
