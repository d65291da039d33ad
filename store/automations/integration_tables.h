// Tables that some areas create on first use: an older database whose migration that makes
// them is still pending gains them at the first call of such an area.
//
// The check reads the schema; when a table is missing, a read-write store applies the
// pending migrations under the write lease (the migrator applies only what is pending, so
// two processes that both find the tables missing do no harm). A query-only store never
// writes: it reports the schema as behind, with the pending migrations, as opening does.
#pragma once

#include <initializer_list>
#include <string_view>

#include "store/tavrel_store.h"

namespace tavrel::store {

// Makes sure every table of `tables` exists (see above). Throws StoreError::schemaBehind on
// a query-only store whose schema lacks them, or the migration's error.
void ensureTables(TavrelStore& store, std::initializer_list<std::string_view> tables);

}  // namespace tavrel::store
