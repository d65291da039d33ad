// For the automations area's tests: a store over a file that an older program left behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/schema/migrator.h"
#include "store/tavrel_store.h"

namespace tavrel::store::automationstest {

// A store (without the write lease) over `path` migrated only up to migration `last`.
inline std::unique_ptr<TavrelStore> storeMigratedTo(const std::string& path,
                                                    std::string_view last) {
  auto raw =
      std::make_unique<platform::DatabaseQueue>(path, TavrelStore::ownedDatabaseConfiguration());
  raw->writeWithoutTransaction([&](platform::Database& db) { storeMigrator().migrate(db, last); });
  auto handle = std::make_shared<StoreDatabaseHandle>(std::move(raw), nullptr);
  return std::make_unique<TavrelStore>(path, std::make_shared<StoreDatabaseQueue>(handle),
                                       std::nullopt);
}

}  // namespace tavrel::store::automationstest
