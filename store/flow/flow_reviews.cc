#include "store/flow/flow_reviews.h"

#include <sqlite3.h>

#include "platform/record_statements.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_limits.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseError;

namespace {

int64_t insertTip(Database& db, const TipRecord& tip) {
  TipRecord row = tip;
  platform::insertRecord(db, row);
  return *row.id;
}

// Whether `error` is the one-review-per-session index refusing a second review.
bool isSecondSessionReview(const DatabaseError& error) {
  return error.extendedResultCode() == SQLITE_CONSTRAINT_UNIQUE &&
         error.message().find("flow_reviews.session_id") != std::string::npos;
}

}  // namespace

FlowReviewOnceResult insertFlowReviewOnce(TavrelStore& store, const FlowReviewWrite& write) {
  const FlowReviewRecord& review = write.review;
  if (!review.sessionID) {
    throw StoreError::invalidArgument("insertFlowReviewOnce: the review has no session id");
  }
  return store.dbQueue().write([&](Database& db) -> FlowReviewOnceResult {
    try {
      db.execute(
          "INSERT INTO flow_reviews (session_id, built_at, numbers_json, tip_id, source_ids, "
          "state) VALUES (?, ?, ?, NULL, ?, ?)",
          {*review.sessionID, review.builtAt, review.numbersJSON, review.sourceIDs, review.state});
    } catch (const DatabaseError& error) {
      if (isSecondSessionReview(error)) return {false, std::nullopt};
      throw;
    }
    FlowReviewOnceResult result{true, std::nullopt};
    if (write.tip) {
      result.tipID = insertTip(db, *write.tip);
      db.execute("UPDATE flow_reviews SET tip_id = ? WHERE session_id = ?",
                 {*result.tipID, *review.sessionID});
    }
    insertFlowEvent(db, write.event);
    return result;
  });
}

int64_t upsertFlowReview(TavrelStore& store, const FlowReviewRecord& review) {
  // With no conflict target, a collision with any uniqueness (id, day, session) updates the
  // row it collided with.
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_reviews (id, session_id, day, built_at, numbers_json, tip_id, "
        "source_ids, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT DO UPDATE SET session_id = excluded.session_id, day = excluded.day,\n"
        "  built_at = excluded.built_at, numbers_json = excluded.numbers_json,\n"
        "  tip_id = excluded.tip_id, source_ids = excluded.source_ids, state = excluded.state",
        {platform::dbValue(review.id), platform::dbValue(review.sessionID),
         platform::dbValue(review.day), review.builtAt, review.numbersJSON,
         platform::dbValue(review.tipID), review.sourceIDs, review.state});
  });
  return review.id.value_or(0);
}

std::optional<FlowReviewRecord> flowReviewForSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowReviewRecord>(
        db, "SELECT * FROM flow_reviews WHERE session_id = ?", {sessionID});
  });
}

std::optional<FlowReviewRecord> flowReviewForDay(TavrelStore& store, const std::string& day) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowReviewRecord>(db, "SELECT * FROM flow_reviews WHERE day = ?",
                                                   {day});
  });
}

std::vector<FlowReviewRecord> flowReviews(TavrelStore& store, int64_t limit) {
  requireFlowLimit(limit, "flowReviews");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowReviewRecord>(
        db, "SELECT * FROM flow_reviews ORDER BY built_at DESC, id DESC LIMIT ?", {limit});
  });
}

int64_t insertTip(TavrelStore& store, const TipRecord& tip) {
  return store.dbQueue().write([&](Database& db) { return insertTip(db, tip); });
}

std::optional<TipRecord> tip(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<TipRecord>(db, "SELECT * FROM tips WHERE id = ?", {id});
  });
}

std::vector<TipRecord> tips(TavrelStore& store, const std::optional<std::string>& kind,
                            int64_t limit) {
  requireFlowLimit(limit, "tips");
  std::string sql = "SELECT * FROM tips";
  platform::StatementArguments arguments;
  if (kind) {
    sql += " WHERE kind = ?";
    arguments.append(*kind);
  }
  sql += "\nORDER BY shown_at IS NULL ASC, shown_at DESC, id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<TipRecord>(db, sql, arguments); });
}

void markTipShown(TavrelStore& store, int64_t id, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE tips SET shown_at = ? WHERE id = ?", {at, id});
  });
}

void recordTipAction(TavrelStore& store, int64_t id, const std::string& action, int64_t at,
                     std::optional<int64_t> suppressedUntil) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE tips SET acted_at = ?, action = ?, suppressed_until = ? WHERE id = ?",
               {at, action, platform::dbValue(suppressedUntil), id});
  });
}

std::vector<FlowReviewRecord> exportFlowReviews(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowReviewRecord>(
        db, "SELECT * FROM flow_reviews ORDER BY session_id ASC");
  });
}

std::vector<TipRecord> exportTips(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<TipRecord>(db, "SELECT * FROM tips ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
