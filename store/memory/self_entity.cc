#include "store/memory/self_entity.h"

#include <set>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;

std::optional<EntityRecord> selfEntity(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<EntityRecord>(db, "SELECT * FROM entities WHERE is_self = 1 LIMIT 1");
  });
}

void setSelfEntity(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE entities SET is_self = 0 WHERE is_self = 1 AND id <> ?", {id});
    db.execute("UPDATE entities SET is_self = 1, user_locked = 1 WHERE id = ?", {id});
  });
}

void addAliasesToLockedEntity(TavrelStore& store, int64_t id,
                              const std::vector<std::string>& surfaces) {
  store.dbQueue().write([&](Database& db) {
    std::optional<platform::Row> row =
        db.fetchOne("SELECT canonical_name, aliases_json FROM entities WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("entities", id);
    const std::string canonical = row->getOptionalString("canonical_name").value_or("");
    std::vector<std::string> aliases = EntityJSON::strings(row->getOptionalString("aliases_json"));
    std::vector<std::string> initial = EntityNaming::normalizedAliases(aliases, canonical);
    std::set<std::string> known(initial.begin(), initial.end());
    for (const std::string& surface : surfaces) {
      std::string text = platform::trimmed(surface, platform::TrimSet::whitespacesAndNewlines);
      if (text.empty()) continue;
      std::string key = EntityNaming::normalize(text);
      if (key.empty() || !known.insert(key).second) continue;
      aliases.push_back(std::move(text));
    }
    db.execute("UPDATE entities SET aliases_json = ?, normalized_aliases_json = ? WHERE id = ?",
               {EntityJSON::encode(aliases),
                EntityJSON::encode(EntityNaming::normalizedAliases(aliases, canonical)), id});
  });
}

}  // namespace tavrel::store
