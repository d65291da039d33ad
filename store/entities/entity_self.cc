#include "store/entities/entity_self.h"

#include "platform/text.h"
#include "store/merges/entity_merge.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

void writeAliases(Database& db, int64_t id, const std::string& canonical,
                  const std::vector<std::string>& aliases) {
  db.execute("UPDATE entities SET aliases_json = ?, normalized_aliases_json = ? WHERE id = ?",
             {EntityJSON::encode(aliases),
              EntityJSON::encode(EntityNaming::normalizedAliases(aliases, canonical)), id});
}

struct SelfRow {
  int64_t id = 0;
  std::string name;
  std::vector<std::string> aliases;
};

std::optional<SelfRow> selfRow(Database& db) {
  auto row = db.fetchOne(
      "SELECT id, canonical_name, aliases_json FROM entities WHERE is_self = 1 LIMIT 1");
  if (!row) return std::nullopt;
  return SelfRow{row->getInt64("id"), row->getOptionalString("canonical_name").value_or(""),
                 EntityJSON::strings(row->getOptionalString("aliases_json"))};
}

}  // namespace

std::vector<std::string> selfForms(const std::string& name,
                                   const std::vector<std::string>& aliases) {
  std::vector<std::string> forms{EntityNaming::normalize(name)};
  for (const std::string& alias : aliases) forms.push_back(EntityNaming::normalize(alias));
  std::vector<std::string> raw{name};
  raw.insert(raw.end(), aliases.begin(), aliases.end());
  for (const std::string& text : raw) {
    if (!EntityNaming::isEmailAddress(text)) continue;
    const std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
    const std::string local = trimmed.substr(0, trimmed.find('@'));
    forms.push_back(EntityNaming::normalize(local));
    if (size_t plus = local.find('+'); plus != std::string::npos) {
      forms.push_back(EntityNaming::normalize(local.substr(0, plus)));
    }
  }
  return forms;
}

std::set<std::string> selfFormSet(const std::string& name,
                                  const std::vector<std::string>& aliases) {
  std::set<std::string> set;
  for (std::string& form : selfForms(name, aliases)) {
    if (!form.empty()) set.insert(std::move(form));
  }
  return set;
}

bool looksLikeTheSelf(const std::string& name, const std::set<std::string>& forms) {
  const std::string key = EntityNaming::normalize(name);
  if (!key.empty() && forms.count(key)) return true;
  std::set<std::string> selfTokens;
  for (const std::string& form : forms) {
    size_t start = 0;
    while (start <= form.size()) {
      size_t end = form.find(' ', start);
      if (end == std::string::npos) end = form.size();
      const std::string piece = form.substr(start, end - start);
      if (!piece.empty() && platform::graphemeCount(piece) >= 3) selfTokens.insert(piece);
      start = end + 1;
    }
  }
  for (const std::string& token : EntityNaming::tokens(name)) {
    if (selfTokens.count(token)) return true;
    if (platform::graphemeCount(token) < 3) continue;
    for (const std::string& self : selfTokens) {
      if (token.starts_with(self) || self.starts_with(token)) return true;
    }
  }
  return false;
}

void mergeIntoSelf(Database& db, int64_t selfID, int64_t remove, bool trustName) {
  if (selfID == remove) return;
  auto self =
      db.fetchOne("SELECT canonical_name, aliases_json FROM entities WHERE id = ?", {selfID});
  auto removed = db.fetchOne("SELECT canonical_name FROM entities WHERE id = ?", {remove});
  if (!self || !removed) return;
  const std::string selfName = self->getOptionalString("canonical_name").value_or("");
  std::vector<std::string> aliases = EntityJSON::strings(self->getOptionalString("aliases_json"));
  const std::string removedName = removed->getOptionalString("canonical_name").value_or("");

  mergeEntities(db, selfID, remove);

  const std::set<std::string> forms = selfFormSet(selfName, aliases);
  const std::string key = EntityNaming::normalize(removedName);
  if (!key.empty() && !forms.count(key) && !EntityNaming::isJunk(removedName) &&
      (trustName || looksLikeTheSelf(removedName, forms))) {
    aliases.push_back(removedName);
  }
  // Replaces the aliases the general merge carried over from the removed entity.
  writeAliases(db, selfID, selfName, aliases);
}

void mergeIntoSelf(TavrelStore& store, int64_t remove, bool trustName) {
  store.dbQueue().write([&](Database& db) {
    auto id = db.fetchInt64("SELECT id FROM entities WHERE is_self = 1 LIMIT 1");
    if (id) mergeIntoSelf(db, *id, remove, trustName);
  });
}

int64_t mergeSelfDuplicates(TavrelStore& store) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    auto self = selfRow(db);
    if (!self) return 0;
    const std::set<std::string> selfSet = selfFormSet(self->name, self->aliases);
    if (selfSet.empty()) return 0;
    int64_t merged = 0;
    for (const Row& row : db.fetchAll(
             "SELECT id, canonical_name, aliases_json, user_locked FROM entities\n"
             "WHERE type = 'person' AND id <> ? AND is_self = 0 AND page_provenance <> 'confirmed'",
             {self->id})) {
      const std::string name = row.getOptionalString("canonical_name").value_or("");
      bool matches = false;
      for (const std::string& form :
           selfForms(name, EntityJSON::strings(row.getOptionalString("aliases_json")))) {
        if (!form.empty() && selfSet.count(form)) matches = true;
      }
      if (matches && row.getOptionalInt64("user_locked").value_or(0) != 0) {
        matches = selfSet.count(EntityNaming::normalize(name)) > 0;
      }
      if (!matches) continue;
      mergeIntoSelf(db, self->id, row.getInt64("id"), false);
      ++merged;
    }
    return merged;
  });
}

int64_t cleanSelfAliases(TavrelStore& store, const std::vector<std::string>& seed) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    auto self = selfRow(db);
    if (!self) return 0;
    const std::set<std::string> forms = selfFormSet(self->name, seed);
    std::vector<std::string> kept;
    for (const std::string& alias : self->aliases) {
      if (!EntityNaming::isJunk(alias) && looksLikeTheSelf(alias, forms)) kept.push_back(alias);
    }
    const auto dropped = static_cast<int64_t>(self->aliases.size() - kept.size());
    if (dropped > 0) writeAliases(db, self->id, self->name, kept);
    return dropped;
  });
}

int64_t suggestSameNameAcrossTypes(TavrelStore& store, double score, int64_t now) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    int64_t inserted = 0;
    for (const Row& row : db.fetchAll(
             "SELECT p.id AS person, o.id AS other, p.canonical_name AS name, o.type AS "
             "other_type\n"
             "  FROM entities p\n"
             "  JOIN entities o ON o.normalized_key = p.normalized_key AND o.type <> 'person' AND "
             "o.id <> p.id\n"
             " WHERE p.type = 'person' AND p.normalized_key IS NOT NULL AND p.is_self = 0\n"
             "   AND p.tier <> 'candidate' AND o.tier <> 'candidate'")) {
      const int64_t person = row.getInt64("person"), other = row.getInt64("other");
      const int64_t a = std::min(person, other), b = std::max(person, other);
      if (db.fetchOne("SELECT id FROM entity_merge_suggestions WHERE entity_a = ? AND entity_b = ?",
                      {a, b})) {
        continue;
      }
      const std::string reason = row.getOptionalString("name").value_or("") + ": a person and a " +
                                 row.getOptionalString("other_type").value_or("") +
                                 " with one name";
      db.execute(
          "INSERT INTO entity_merge_suggestions (entity_a, entity_b, score, reason, state, "
          "created_at, decided_at)\nVALUES (?, ?, ?, ?, 'open', ?, NULL)",
          {a, b, score, reason, now});
      ++inserted;
    }
    return inserted;
  });
}

}  // namespace tavrel::store
