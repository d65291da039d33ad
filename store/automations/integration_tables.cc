#include "store/automations/integration_tables.h"

#include <sqlite3.h>

#include "store/opening/readonly_opening.h"
#include "store/schema/migrator.h"
#include "store/store_errors.h"

namespace tavrel::store {

void ensureTables(TavrelStore& store, std::initializer_list<std::string_view> tables) {
  bool present = store.dbQueue().read([&](platform::Database& db) {
    for (std::string_view table : tables) {
      if (!db.tableExists(table)) {
        if (sqlite3_db_readonly(db.raw(), "main") == 1) {
          throw StoreError::schemaBehind(pendingMigrationIdentifiers(db));
        }
        return false;
      }
    }
    return true;
  });
  if (present) return;
  store.dbQueue().withExclusive(
      [&](platform::DatabaseQueue& queue) { storeMigrator().migrate(queue); });
}

}  // namespace tavrel::store
