#include "flow/next_step/pack_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/cascades/moment_edits.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_work_context.h"
#include "store/memory/followups.h"

namespace tavrel::flow {
namespace {

using store::flowtest::addLane;
using store::flowtest::addSession;
using store::flowtest::addSnapshot;
using store::flowtest::FileStore;
using store::flowtest::makeObservation;

constexpr int64_t kLiveMin = 60000;
constexpr int64_t kLiveNow = 1'700'000'000'000;

// The follow-up reader over the store's follow-up query (counterparts are not resolved here).
class StoreFollowups : public FlowFollowupReader {
 public:
  explicit StoreFollowups(store::TavrelStore& store) : store_(store) {}
  std::vector<FollowupView> list(std::optional<store::FollowupStatus> status,
                                 int64_t limit) override {
    lastLimit = limit;
    std::vector<FollowupView> out;
    for (const store::FollowupRow& row : store::followups(store_, status, limit)) {
      out.push_back(
          {row.id, row.kind, row.text, row.owner, std::nullopt, row.dueHint, row.snapshotID});
    }
    return out;
  }
  int64_t lastLimit = 0;

 private:
  store::TavrelStore& store_;
};

sessions::DedupConfig dedup() { return sessions::DedupConfig(0.8, 10 * kLiveMin, 0, 3, 4000); }

struct LiveFixture {
  FileStore db;
  sessions::SessionManager manager{*db, dedup()};
  StoreFollowups followups{*db};
  std::vector<std::pair<int64_t, int64_t>> eventCalls;
  LiveFlowPackSources sources{
      *db, manager, followups, [this](int64_t from, int64_t limit) {
        eventCalls.emplace_back(from, limit);
        return std::vector<FlowCalendarEvent>{{"e", "Review", from + kLiveMin}};
      }};
};

TEST(LiveFlowPackSources, OnlyTheUsersFollowupsAmongOnePage) {
  LiveFixture f;
  int64_t snap = addSnapshot(*f.db, "a page");
  auto add = [&](int i, const std::string& owner) {
    store::stickFollowup(*f.db,
                         store::FollowupRecord::make({.kind = store::FollowupKind::todo,
                                                      .text = "Task number " + std::to_string(i),
                                                      .owner = owner,
                                                      .snapshotID = snap,
                                                      .createdAt = 1000 + i,
                                                      .updatedAt = 1000 + i}));
  };
  // Five of the user's own are older than the 40 newest, of which three are the user's.
  for (int i = 0; i < 5; ++i) add(i, "me");
  for (int i = 5; i < 45; ++i) add(i, i == 10 || i == 20 || i == 44 ? "me" : "other");
  std::vector<FollowupView> mine = f.sources.openFollowups(10);
  EXPECT_EQ(f.followups.lastLimit, 40);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].text, "Task number 44");
  EXPECT_EQ(mine[2].text, "Task number 10");
  // A limit of 2 reads the 8 newest, of which one is the user's.
  EXPECT_EQ(f.sources.openFollowups(2).size(), 1u);
  EXPECT_TRUE(f.sources.openFollowups(0).empty());
}

TEST(LiveFlowPackSources, RecentWindowsFromCaptureSessions) {
  LiveFixture f;
  auto capture = [&](int i, int64_t at) {
    sessions::IngestInput input;
    input.capturedAt = at;
    input.appBundleID = "com.example.app" + std::to_string(i);
    input.appName = "App " + std::to_string(i);
    input.windowTitle = "Window " + std::to_string(i);
    input.text = "text of window " + std::to_string(i) + " with enough words to keep";
    f.manager.ingest(input);
  };
  capture(0, kLiveNow - 100 * kLiveMin);
  for (int i = 1; i <= 12; ++i) capture(i, kLiveNow - (90 - 7 * i) * kLiveMin);
  std::vector<FlowRecentItem> items = f.sources.recentWindows(90, 8, kLiveNow);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].appName, "App 12");
  EXPECT_EQ(items[0].title, "Window 12");
  EXPECT_EQ(items[0].startedAt, kLiveNow - 6 * kLiveMin);
  EXPECT_EQ(items[7].appName, "App 5");
  // The session begun 100 minutes ago is read but not shown, even with room for it.
  std::vector<FlowRecentItem> all = f.sources.recentWindows(90, 20, kLiveNow);
  EXPECT_EQ(all.size(), 12u);
  EXPECT_EQ(all.back().appName, "App 1");
  EXPECT_EQ(f.sources.recentWindows(120, 20, kLiveNow).size(), 13u);

  EXPECT_EQ(f.sources.upcomingEvents(kLiveNow, 2).size(), 1u);
  EXPECT_EQ(f.eventCalls, (std::vector<std::pair<int64_t, int64_t>>{{kLiveNow, 2}}));
}

// The windows read for the pack against the working memory they are defined by: the working
// memory of two hours at `now`, items begun at most `minutes` before `now`, the first `limit`.
TEST(LiveFlowPackSources, RecentWindowsMatchTheWorkingMemory) {
  LiveFixture f;
  // Three hours of capture by the session engine, one window every five minutes, most seen
  // twice so that a session's newest moment is not its first.
  for (int i = 0; i < 36; ++i) {
    for (int k = 0; k < 1 + i % 2; ++k) {
      sessions::IngestInput input;
      input.capturedAt = kLiveNow - 180 * kLiveMin + i * 5 * kLiveMin + k * 20000;
      input.appBundleID = "com.example.app" + std::to_string(i % 7);
      input.appName = "App " + std::to_string(i % 7);
      if (i % 4) input.windowTitle = "Window " + std::to_string(i) + "." + std::to_string(k);
      input.text = "screen " + std::to_string(i) + " seen " + std::to_string(k) + " with words";
      f.manager.ingest(input);
    }
  }
  // Shapes the engine does not make: two sessions begun at the same instant, one whose only
  // moment was erased, one begun after now, and an open one begun a day ago.
  auto session = [&](int64_t startedAt, std::optional<int64_t> endedAt, const std::string& app) {
    int64_t id = store::openSession(
        *f.db,
        {.startedAt = startedAt, .appBundleID = app, .key = app + std::to_string(startedAt)});
    if (endedAt) store::closeSession(*f.db, id, *endedAt);
    return id;
  };
  auto moment = [&](int64_t sessionID, int64_t at, const std::string& title) {
    store::SnapshotRecord::Init r{.sessionID = sessionID,
                                  .capturedAt = at,
                                  .appBundleID = "com.example.twin",
                                  .appName = "Twin",
                                  .windowTitle = title,
                                  .text = "words of " + title};
    return store::insertSnapshot(*f.db, store::SnapshotRecord::make(std::move(r)));
  };
  for (int twin = 0; twin < 2; ++twin) {
    int64_t id = session(kLiveNow - 33 * kLiveMin, kLiveNow - 30 * kLiveMin, "com.example.twin");
    moment(id, kLiveNow - 33 * kLiveMin, "Twin " + std::to_string(twin));
  }
  int64_t erased = session(kLiveNow - 12 * kLiveMin, kLiveNow - 11 * kLiveMin, "com.example.gone");
  store::flowtest::exec(*f.db, "DELETE FROM snapshots WHERE id = ?",
                        {moment(erased, kLiveNow - 12 * kLiveMin, "Gone")});
  moment(session(kLiveNow + kLiveMin, std::nullopt, "com.example.later"), kLiveNow + kLiveMin,
         "Later");
  moment(session(kLiveNow - 24 * 60 * kLiveMin, std::nullopt, "com.example.old"),
         kLiveNow - 24 * 60 * kLiveMin, "Old");

  struct Case {
    int64_t minutes, limit, now;
  };
  const Case cases[] = {{90, 8, kLiveNow},
                        {90, 100, kLiveNow},
                        {120, 100, kLiveNow},
                        {30, 3, kLiveNow},
                        {0, 8, kLiveNow},
                        {90, 0, kLiveNow},
                        {90, 8, kLiveNow - 70 * kLiveMin},
                        {100000, 100, kLiveNow},
                        {90, 8, kLiveNow + 600 * kLiveMin}};
  for (const Case& c : cases) {
    std::vector<FlowRecentItem> want;
    for (const sessions::WorkingMemoryItem& item : f.manager.workingMemory(2, c.now)) {
      if (static_cast<int64_t>(want.size()) >= c.limit) break;
      if (c.now - item.startedAt > c.minutes * kLiveMin) continue;
      want.push_back({item.startedAt, item.appName, item.windowTitle, item.latestSnapshotID});
    }
    EXPECT_EQ(f.sources.recentWindows(c.minutes, c.limit, c.now), want)
        << c.minutes << " min, limit " << c.limit << ", at " << c.now - kLiveNow;
  }
  // The cases reach the shapes above: the newest moment of the newest window, both twins
  // (higher id first), no session begun after now, the open one of a day ago last.
  std::vector<FlowRecentItem> all = f.sources.recentWindows(100000, 100, kLiveNow);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().title, "Window 35.1");
  EXPECT_EQ(all.back().title, "Old");
  std::vector<std::string> twins;
  for (const FlowRecentItem& item : all) {
    if (item.appName == "Twin") twins.push_back(item.title.value_or(""));
  }
  EXPECT_EQ(twins, (std::vector<std::string>{"Twin 1", "Twin 0", "Old"}));
}

TEST(LiveFlowPackSources, ParkedItemsFollowTheirSnapshots) {
  LiveFixture f;
  int64_t session = addSession(*f.db);
  int64_t titled =
      store::insertSnapshot(*f.db, store::SnapshotRecord::make({.capturedAt = 10,
                                                                .appBundleID = "com.example.video",
                                                                .appName = "Video",
                                                                .windowTitle = "Cat videos",
                                                                .text = "cats"}));
  int64_t untitled = addSnapshot(*f.db, "chat", 20, "com.example.chat");
  int64_t a = store::insertFlowQueueItem(*f.db, {.sessionID = session,
                                                 .parkedAt = 30,
                                                 .appBundleID = "com.example.video",
                                                 .snapshotID = titled});
  store::insertFlowQueueItem(*f.db, {.sessionID = session,
                                     .parkedAt = 40,
                                     .appBundleID = "com.example.chat",
                                     .snapshotID = untitled});
  int64_t resolved = store::insertFlowQueueItem(*f.db, {.sessionID = session,
                                                        .parkedAt = 5,
                                                        .appBundleID = "com.example.chat",
                                                        .snapshotID = untitled});
  store::resolveFlowQueueItem(*f.db, resolved, 50, "opened");

  std::vector<FlowParkedItem> parked = f.sources.parked(session, 5);
  ASSERT_EQ(parked.size(), 2u);
  EXPECT_EQ(parked[0], (FlowParkedItem{a, "com.example.video", 30, titled, "Cat videos"}));
  EXPECT_EQ(parked[1].title, std::nullopt);
  EXPECT_EQ(f.sources.parked(session, 1).size(), 1u);

  // Erasing a parked item's snapshot removes the item with it.
  store::deleteSnapshots(*f.db, std::vector<int64_t>{titled});
  parked = f.sources.parked(session, 5);
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].appBundleID, "com.example.chat");
}

TEST(LiveFlowPackSources, LastEvidence) {
  LiveFixture f;
  int64_t session = addSession(*f.db);
  int64_t worked = addLane(*f.db, session, 1);
  int64_t observed = addLane(*f.db, session, 2);
  int64_t quiet = addLane(*f.db, session, 3);
  int64_t untitled = addLane(*f.db, session, 4);

  int64_t page =
      store::insertSnapshot(*f.db, store::SnapshotRecord::make({.capturedAt = 10,
                                                                .appBundleID = "com.example.editor",
                                                                .appName = "Editor",
                                                                .windowTitle = "Q3 report.docx",
                                                                .text = "report"}));
  store::rememberFlowWork(*f.db, worked, page, 20);
  EXPECT_EQ(f.sources.lastEvidence(worked),
            (FlowLaneEvidence{"Last worked on: Q3 report.docx", page}));
  int64_t bare = addSnapshot(*f.db, "no title", 30);
  store::rememberFlowWork(*f.db, untitled, bare, 40);
  EXPECT_EQ(f.sources.lastEvidence(untitled), (FlowLaneEvidence{"Editor", bare}));

  // 250 observations, whichever their channel: the newest evidence is what the lane was last
  // seen doing, also past the first 200.
  int64_t snap = addSnapshot(*f.db, "terminal", 50);
  for (int i = 0; i < 250; ++i) {
    store::FlowLaneObservationRecord o = makeObservation(observed, 1000 + i);
    o.evidence = i == 249 ? std::optional<std::string>("") : "step " + std::to_string(i);
    o.channel = i % 2 ? "hook" : "frontmost";
    o.snapshotID = i == 248 ? std::optional<int64_t>(snap) : std::nullopt;
    store::insertFlowObservation(*f.db, o);
  }
  EXPECT_EQ(f.sources.lastEvidence(observed), (FlowLaneEvidence{"step 248", snap}));
  EXPECT_EQ(f.sources.lastEvidence(quiet), std::nullopt);

  // Read together, in any order and with repeats, each lane gets what it gets alone.
  const std::vector<int64_t> lanes = {quiet, worked, observed, untitled, quiet, observed};
  std::vector<std::optional<FlowLaneEvidence>> alone;
  for (int64_t lane : lanes) alone.push_back(f.sources.lastEvidence(lane));
  EXPECT_EQ(f.sources.lastEvidenceOfLanes(lanes), alone);
  EXPECT_TRUE(f.sources.lastEvidenceOfLanes({}).empty());
}

TEST(LiveFlowPackSources, AFailingObservationReadFailsTheBuild) {
  LiveFixture f;
  int64_t sessionID = addSession(*f.db);
  FlowSession session;
  session.id = sessionID;
  FlowLane lane;
  lane.id = addLane(*f.db, sessionID, 1);
  session.lanes = {lane};
  FlowPackBuilder builder(f.sources);
  EXPECT_NO_THROW(builder.contextPack(session, FlowRanking::rank(session.lanes, {}), kLiveNow));
  store::flowtest::exec(*f.db,
                        "ALTER TABLE flow_lane_observations RENAME TO flow_lane_observations_gone");
  EXPECT_THROW(builder.contextPack(session, FlowRanking::rank(session.lanes, {}), kLiveNow),
               std::exception);
}

}  // namespace
}  // namespace tavrel::flow
