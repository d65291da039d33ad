#include "store/flow/flow_reviews.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

FlowReviewWrite reviewWrite(int64_t session, bool withTip) {
  FlowReviewWrite w;
  w.review = {.sessionID = session,
              .day = "2026-12-17",  // never written for a session review
              .builtAt = 500,
              .numbersJSON = "{\"turns\":3}",
              .sourceIDs = "[1,2]"};
  if (withTip) {
    w.tip = TipRecord{.sessionID = session,
                      .kind = "agent_idle",
                      .headline = "Your agent waited 12 minutes",
                      .numbersJSON = "{}",
                      .evidence = "[1]",
                      .deepLink = "tavrel://page/automations"};
  }
  w.event = makeEvent(session, 500, "flow_session_ended");
  return w;
}

TEST(FlowReviews, SessionReviewIsWrittenOnceWithItsTipAndEvent) {
  FileStore store;
  int64_t plain = addSession(*store, 100, 200);
  int64_t tipped = addSession(*store, 300, 400);
  EXPECT_EQ(insertFlowReviewOnce(*store, reviewWrite(plain, false)),
            (FlowReviewOnceResult{true, std::nullopt}));
  EXPECT_EQ(flowReviewForSession(*store, plain)->tipID, std::nullopt);
  EXPECT_EQ(flowReviewForSession(*store, plain)->day, std::nullopt);

  FlowReviewOnceResult first = insertFlowReviewOnce(*store, reviewWrite(tipped, true));
  ASSERT_TRUE(first.written);
  ASSERT_TRUE(first.tipID);
  EXPECT_EQ(flowReviewForSession(*store, tipped)->tipID, first.tipID);
  EXPECT_EQ(insertFlowReviewOnce(*store, reviewWrite(tipped, true)),
            (FlowReviewOnceResult{false, std::nullopt}));
  EXPECT_EQ(exportTips(*store).size(), 1u);
  EXPECT_EQ(flowSessionEvents(*store, tipped, "flow_session_ended", 10).size(), 1u);
  EXPECT_EQ(exportFlowEvents(*store).size(), 2u);
}

// A review without a session is refused, not reported as "already written"; constraint
// failures other than the session's uniqueness are errors with nothing written.
TEST(FlowReviews, OnlyASecondReviewOfTheSessionCountsAsAlreadyWritten) {
  FileStore store;
  int64_t session = addSession(*store, 100, 200);
  FlowReviewWrite noSession = reviewWrite(session, true);
  noSession.review.sessionID.reset();
  expectInvalid([&] { insertFlowReviewOnce(*store, noSession); },
                "insertFlowReviewOnce: the review has no session id");
  FlowReviewWrite missingSession = reviewWrite(session + 40, false);
  missingSession.event.sessionID = session;
  EXPECT_THROW(insertFlowReviewOnce(*store, missingSession), platform::DatabaseError);
  FlowReviewWrite badEvent = reviewWrite(session, true);
  badEvent.event.sessionID = session + 40;
  EXPECT_THROW(insertFlowReviewOnce(*store, badEvent), platform::DatabaseError);
  EXPECT_TRUE(exportFlowReviews(*store).empty());
  EXPECT_TRUE(exportTips(*store).empty());
  EXPECT_TRUE(exportFlowEvents(*store).empty());
}

TEST(FlowReviews, DayReviewsUpsertInPlace) {
  FileStore store;
  FlowReviewRecord day{.day = "2026-12-16", .builtAt = 10, .numbersJSON = "{}", .sourceIDs = "[]"};
  EXPECT_EQ(upsertFlowReview(*store, day), 0);
  int64_t id = *flowReviewForDay(*store, "2026-12-16")->id;
  day.builtAt = 20;
  day.numbersJSON = "{\"n\":1}";
  upsertFlowReview(*store, day);
  FlowReviewRecord got = *flowReviewForDay(*store, "2026-12-16");
  EXPECT_EQ(got.id, id);
  EXPECT_EQ(got.builtAt, 20);
  EXPECT_EQ(got.numbersJSON, "{\"n\":1}");

  int64_t session = addSession(*store);
  insertFlowReviewOnce(*store, reviewWrite(session, false));
  EXPECT_THROW(upsertFlowReview(*store, {.builtAt = 1, .numbersJSON = "{}", .sourceIDs = "[]"}),
               platform::DatabaseError);  // neither a session nor a day
  std::vector<FlowReviewRecord> all = exportFlowReviews(*store);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].day.has_value());
  EXPECT_EQ(flowReviews(*store, 10).at(0).sessionID, session);
}

TEST(FlowReviews, RecordsRoundTripWithoutTheirNullKeys) {
  FileStore store;
  int64_t session = addSession(*store);
  insertFlowReviewOnce(*store, reviewWrite(session, false));
  upsertFlowReview(*store,
                   {.day = "2026-12-16", .builtAt = 1, .numbersJSON = "{}", .sourceIDs = "[3]"});
  for (const FlowReviewRecord& r : exportFlowReviews(*store)) {
    json::Value encoded = r.toJSON();
    EXPECT_EQ(encoded.find("tip_id"), nullptr);
    EXPECT_EQ(encoded.find(r.day ? "session_id" : "day"), nullptr);
    EXPECT_EQ(FlowReviewRecord::fromJSON(encoded), r);
  }
}

TEST(FlowReviews, TipsOrderAndMarks) {
  FileStore store;
  auto add = [&](std::optional<int64_t> shown, std::optional<int64_t> id = {}) {
    TipRecord t{.id = id,
                .kind = "long_drift",
                .headline = "h",
                .numbersJSON = "{}",
                .evidence = "[]",
                .deepLink = "tavrel://manual/drift",
                .shownAt = shown};
    return insertTip(*store, t);
  };
  int64_t five = add(5);
  int64_t nine = add(9);
  add(std::nullopt, 7);
  add(std::nullopt, 8);
  std::vector<int64_t> order;
  for (const TipRecord& t : tips(*store, std::nullopt, 10)) order.push_back(*t.id);
  EXPECT_EQ(order, (std::vector<int64_t>{nine, five, 8, 7}));
  EXPECT_EQ(tips(*store, "agent_idle", 10).size(), 0u);

  recordTipAction(*store, five, "not_useful", 20, 1000);
  recordTipAction(*store, five, "show_me", 30, std::nullopt);
  EXPECT_EQ(tip(*store, five)->suppressedUntil, std::nullopt);
  EXPECT_EQ(tip(*store, five)->action, "show_me");
  markTipShown(*store, five, 40);
  EXPECT_EQ(tip(*store, five)->shownAt, 40);
  markTipShown(*store, 999, 1);
  expectInvalid([&] { tips(*store, std::nullopt, -1); }, "tips: the limit is negative");
}

}  // namespace
}  // namespace tavrel::store
