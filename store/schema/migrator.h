// The app database's migrations as a migrator (platform/migrator.h describes the migrator
// and its record table). The helpers that migration bodies share are in columns.h.
//
//   DatabaseMigrator migrator = storeMigrator();
//   if (migrator.hasPendingMigrations(db)) backUp(...);
//   migrator.migrate(db);
//   std::string version = migrator.appliedIdentifiers(db).back();
#pragma once

#include "platform/database.h"
#include "platform/migrator.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

using platform::DatabaseMigrator;

// A new migrator holding the app database's migrations (store/schema/migrations.cc), in order.
DatabaseMigrator storeMigrator();

}  // namespace tavrel::store
