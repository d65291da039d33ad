#include "store/schema/migrator.h"

namespace tavrel::store {

DatabaseMigrator storeMigrator() {
  DatabaseMigrator migrator;
  for (const auto& r : migrationRegistrations()) migrator.registerMigration(r.identifier, r.body);
  return migrator;
}

}  // namespace tavrel::store
