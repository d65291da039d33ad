// Fixtures of the stored-record tests: a migrated in-memory database and the sample records
// of every family (store/records/record_samples.h).
#pragma once

#include <memory>
#include <string>

#include "platform/database.h"
#include "store/opening/opening.h"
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

namespace tavrel::store::testing {

// A private in-memory database with the full schema. With `foreignKeys` false the sample
// rows need not point at existing rows.
inline std::unique_ptr<platform::Database> migratedDatabase(bool foreignKeys = true) {
  platform::DatabaseConfiguration configuration;
  configuration.foreignKeysEnabled = foreignKeys;
  auto db = std::make_unique<platform::Database>(":memory:", configuration);
  loadMigratedSchema(*db);
  return db;
}

}  // namespace tavrel::store::testing
