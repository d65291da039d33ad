#include "store/entities/identity_facts.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/records/entity_naming.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

void requireChangeIdentityFacts(Database& db, int64_t id) {
  if (db.changesCount() == 0) throw StoreError::notFound("identity_facts", id);
}

}  // namespace

std::vector<IdentityFactRecord> identityFacts(TavrelStore& store, double minConfidence,
                                              std::optional<IdentityCategory> category,
                                              int64_t limit) {
  std::string sql = "SELECT * FROM identity_facts WHERE confidence >= ?";
  platform::StatementArguments args{minConfidence};
  if (category) {
    sql += " AND category = ?";
    args.append(std::string(enumText(*category)));
  }
  sql +=
      " ORDER BY (provenance = 'confirmed') DESC, confidence DESC, updated_at DESC, id ASC "
      "LIMIT ?";
  args.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<IdentityFactRecord>(db, sql, args); });
}

std::optional<int64_t> upsertIdentityFact(TavrelStore& store, const IdentityFactRecord& fact) {
  const std::string key = EntityNaming::normalize(fact.fact);
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    bool categoryLocked = false;
    std::optional<int64_t> match;
    bool matchLocked = false;
    // Lowest id first, so that twins (made only by a lock rewriting a text) resolve the same
    // way every time.
    for (const Row& row : db.fetchAll(
             "SELECT id, fact, user_locked FROM identity_facts WHERE category = ? ORDER BY id",
             {std::string(enumText(fact.category))})) {
      const bool locked = row.getOptionalInt64("user_locked").value_or(0) != 0;
      categoryLocked = categoryLocked || locked;
      if (!match && EntityNaming::normalize(row.getOptionalString("fact").value_or("")) == key) {
        match = row.getInt64("id");
        matchLocked = locked;
      }
    }
    double confidence = fact.confidence;
    if (categoryLocked && !fact.userLocked && fact.provenance != Provenance::confirmed) {
      confidence = std::min(confidence, kContradictableConfidence);
    }
    if (!match) {
      IdentityFactRecord row = fact;
      row.id.reset();
      row.confidence = confidence;
      platform::insertRecord(db, row);
      return row.id;
    }
    if (matchLocked) return std::nullopt;
    db.execute(
        "UPDATE identity_facts SET\n  fact = ?, provenance = ?, confidence = ?, evidence = ?,\n"
        "  user_locked = ?, updated_at = ?\nWHERE id = ?",
        {fact.fact, std::string(enumText(fact.provenance)), confidence,
         platform::dbValue(fact.evidence), fact.userLocked, fact.updatedAt, *match});
    return match;
  });
}

void retireIdentityFact(TavrelStore& store, int64_t id, double confidence, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE identity_facts SET confidence = ?, updated_at = ?\nWHERE id = ? AND user_locked = "
        "0",
        {confidence, updatedAt, id});
  });
}

void lockIdentityFact(TavrelStore& store, int64_t id, const std::string& fact, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE identity_facts\nSET fact = ?, provenance = 'confirmed', user_locked = 1, "
        "confidence = 1.0, updated_at = ?\nWHERE id = ?",
        {fact, updatedAt, id});
    requireChangeIdentityFacts(db, id);
  });
}

void setIdentityFactLocked(TavrelStore& store, int64_t id, bool locked, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE identity_facts SET user_locked = ?, updated_at = ? WHERE id = ?",
               {locked, updatedAt, id});
    requireChangeIdentityFacts(db, id);
  });
}

void deleteIdentityFact(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM identity_facts WHERE id = ?", {id});
    requireChangeIdentityFacts(db, id);
  });
}

}  // namespace tavrel::store
