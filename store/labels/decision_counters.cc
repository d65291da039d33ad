#include "store/labels/decision_counters.h"

#include <string>

namespace tavrel::store {

using platform::Database;

void setSessionKind(Database& db, int64_t id, SessionKind kind) {
  const std::string text(enumText(kind));
  db.execute("UPDATE sessions SET kind = ? WHERE id = ? AND kind <> ?", {text, id, text});
}

void setSessionKind(TavrelStore& store, int64_t id, SessionKind kind) {
  store.dbQueue().write([&](Database& db) { setSessionKind(db, id, kind); });
}

std::optional<EntityMentionCounters> entityMentionCounters(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) -> std::optional<EntityMentionCounters> {
    std::optional<platform::Row> row = db.fetchOne(
        "SELECT mentions_since_build, gate_mentions FROM entities WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return EntityMentionCounters{row->getOptionalInt64("mentions_since_build").value_or(0),
                                 row->getOptionalInt64("gate_mentions").value_or(0)};
  });
}

void setGateMentions(TavrelStore& store, int64_t id, int64_t mentions) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE entities SET gate_mentions = ? WHERE id = ?", {mentions, id});
  });
}

int64_t completedJobCount(TavrelStore& store, JobKind kind, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COUNT(*) FROM jobs WHERE kind = ? AND state = 'done'\n"
            "AND claimed_at IS NOT NULL AND claimed_at >= ?",
            {std::string(enumText(kind)), since})
        .value_or(0);
  });
}

}  // namespace tavrel::store
