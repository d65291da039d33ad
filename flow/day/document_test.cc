#include "flow/day/document.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

using namespace FlowDayPicture;

constexpr int64_t kDay = 1774738800000;  // 2026-03-29 00:00 in Berlin

Input baseInput(int64_t now) {
  Input input;
  input.zoneID = "Europe/Berlin";
  platform::ZoneDays berlin(input.zoneID);
  input.day = FlowDay::containing(kDay, berlin);
  input.now = now;
  input.build = "1.2";
  return input;
}

store::TimeLedgerRecord ledgerRow(int64_t from, int64_t to, std::string app, std::string title) {
  store::TimeLedgerRecord r;
  r.startedAt = from;
  r.endedAt = to;
  r.appBundleID = std::move(app);
  r.appName = "App";
  r.windowTitle = std::move(title);
  return r;
}

std::vector<std::string> keysOf(const json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.asObject()) keys.push_back(member.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(FlowDayDocument, KeysGroupsAndItems) {
  const int64_t now = kDay + 10 * 3600000;
  Input input = baseInput(now);
  FlowLane lane;
  lane.id = 7;
  lane.title = "Fix login";
  lane.kind = FlowLaneKind::agent;
  lane.anchor.app = "com.term";
  lane.createdAt = kDay + 1000;
  lane.projectID = 3;
  lane.pending = FlowPending::turnEnded;
  lane.pendingSince = now - 5000;
  input.lanes = {lane};
  input.projectNames = {{3, "tavrel"}};
  input.ranked = {{1, lane, FlowRankReason::waiting}};
  input.sessionID = 11;
  input.observations = {{1, 7, 0, FlowField::run, "idle", "finished", now - 7000, 5, "hook:Stop"}};
  input.ledger = {ledgerRow(now - 70000, now - 60000, "com.term", "x")};
  input.blocks = {{"Later", now + 1000, now + 2000}, {"Standup", now - 9000, now}};
  const Picture picture = build(input);
  const json::Value doc = document(input, picture);
  EXPECT_EQ(keysOf(doc),
            (std::vector<std::string>{"axisFrom", "axisTo",  "build",   "day",     "dayEnd",
                                      "dayStart", "end",     "groups",  "hands",   "items",
                                      "lanes",    "missing", "now",     "numbers", "parked",
                                      "queue",    "running", "session", "tz",      "waiting"}));
  EXPECT_EQ(doc.find("tz")->asString(), "Europe/Berlin");
  EXPECT_EQ(doc.find("waiting")->asInteger(), 1);
  const auto& groups = doc.find("groups")->asArray();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].find("content")->asString(), "agent · Fix login");
  EXPECT_EQ(groups[2].find("order")->asInteger(), 2);
  std::vector<std::string> ids;
  for (const json::Value& item : doc.find("items")->asArray()) {
    ids.push_back(item.find("id")->asString());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ep-0", "seg-7-0", "mark-7-0", "cal-0", "cal-1"}));
  const auto& items = doc.find("items")->asArray();
  EXPECT_EQ(items[0].find("title")->asString(), "Fix login · 10:58\u201310:59 · 10 с");
  EXPECT_EQ(items[0].find("laneId")->asInteger(), 7);
  EXPECT_EQ(items[2].find("className")->asString(), "hook");
  // A block ending exactly at the visible end is past; one ending after it is future.
  EXPECT_EQ(items[3].find("className")->asString(), "calendar-past");
  EXPECT_EQ(items[4].find("className")->asString(), "calendar-future");
  // The last episode ended 60,000 ms ago: still in front.
  EXPECT_EQ(doc.find("hands")->find("ms")->asInteger(), 70000);
  const json::Value& queued = doc.find("queue")->asArray().at(0);
  EXPECT_EQ(queued.find("pendingWord")->asString(), "ждёт тебя");
  EXPECT_EQ(queued.find("project")->asString(), "tavrel");
  EXPECT_EQ(doc.find("lanes")->asArray().at(0).find("observations")->asInteger(), 1);

  // 60,001 ms ago: nothing in front. No session: empty queue and parked, no session key.
  input.ledger = {ledgerRow(now - 70000, now - 60001, "com.term", "x")};
  input.ranked.clear();
  input.sessionID.reset();
  const json::Value quiet = document(input, build(input));
  EXPECT_TRUE(quiet.find("hands")->asObject().empty());
  EXPECT_EQ(quiet.find("session"), nullptr);
  EXPECT_EQ(quiet.find("waiting")->asInteger(), 0);
  EXPECT_TRUE(quiet.find("queue")->asArray().empty());
}

TEST(FlowDayDocument, TextCannotEndOrOpenAnElement) {
  const int64_t now = kDay + 10 * 3600000;
  Input input = baseInput(now);
  for (const std::string title : {"</script><b>x</b>", "<!--<script>", "a & b > c", "__SOURCE__"}) {
    SCOPED_TRACE(title);
    input.ledger = {ledgerRow(now - 5000, now, "com.x", title)};
    const json::Value doc = document(input, build(input));
    const std::string text = documentText(doc);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text.find('>'), std::string::npos);
    EXPECT_EQ(text.find('&'), std::string::npos);
    EXPECT_EQ(json::parse(text), doc);
  }
  EXPECT_NE(documentText(json::Value("a/b")).find("a\\/b"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::flow
