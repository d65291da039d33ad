// Exports of the calls area read a whole table: each row is decoded and handed to a visitor
// while the statement steps, inside one read, so no list of the whole table is built unless
// the caller builds one.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/record_statements.h"
#include "store/tavrel_store.h"

namespace tavrel::store::calls_detail {

template <class R>
void visitRows(TavrelStore& store, std::string_view sql,
               const std::function<void(const R&)>& visit) {
  store.dbQueue().read([&](platform::Database& db) {
    platform::forEachRecord<R>(db, sql, {}, [&](const R& record) { visit(record); });
  });
}

template <class R>
std::vector<R> collectRows(TavrelStore& store, std::string_view sql) {
  std::vector<R> out;
  visitRows<R>(store, sql, [&](const R& r) { out.push_back(r); });
  return out;
}

}  // namespace tavrel::store::calls_detail
