#include "store/work/work_adopt.h"

#include "platform/text.h"

namespace tavrel::store {

using platform::Database;

bool adoptWorkItem(TavrelStore& store, int64_t id, const std::string& key,
                   const std::string& externalID, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    if (db.fetchInt64("SELECT 1 FROM work_items WHERE key = ?", {key})) return false;
    db.execute("UPDATE work_items SET key = ?, external_id = ?, updated_at = ? WHERE id = ?",
               {key, externalID, at, id});
    return db.changesCount() > 0;
  });
}

void setOriginAccount(TavrelStore& store, const std::string& key, const std::string& accountID) {
  const std::string account =
      platform::trimmed(accountID, platform::TrimSet::whitespacesAndNewlines);
  if (account.empty()) return;
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE work_items SET origin_account = ? WHERE key = ?", {account, key});
  });
}

std::optional<std::string> originAccount(TavrelStore& store, const std::string& key) {
  std::optional<std::string> account = store.dbQueue().read([&](Database& db) {
    return db.fetchString("SELECT origin_account FROM work_items WHERE key = ?", {key});
  });
  if (account && account->empty()) return std::nullopt;
  return account;
}

}  // namespace tavrel::store
