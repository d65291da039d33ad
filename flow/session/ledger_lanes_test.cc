#include "flow/session/ledger_lanes.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using Names = std::vector<std::string>;

constexpr int64_t kMinute = 60'000;

store::TimeLedgerRecord row(std::string app, std::optional<std::string> title = {},
                            std::optional<std::string> url = {}) {
  store::TimeLedgerRecord r;
  r.startedAt = 600 * kMinute;
  r.endedAt = 630 * kMinute;
  r.appBundleID = std::move(app);
  r.windowTitle = std::move(title);
  r.url = std::move(url);
  return r;
}

FlowLane laneWith(int64_t id, LaneAnchor anchor) {
  return FlowLane{.id = id, .anchor = std::move(anchor)};
}

TEST(FlowLedger, ClippingToAPeriod) {
  const store::TimeLedgerRecord r = row("a");
  EXPECT_EQ(FlowLedger::clippedMs(r, 615 * kMinute, 660 * kMinute), 15 * kMinute);
  EXPECT_EQ(FlowLedger::clippedMs(r, 500 * kMinute, 590 * kMinute), 0);
  EXPECT_EQ(FlowLedger::clippedMs(r, 0, 10'000 * kMinute), 30 * kMinute);
}

TEST(FlowLedger, RowsBelongToTheFirstMatchingLane) {
  const std::vector<FlowLane> lanes{
      laneWith(1, {.app = "com.apple.Terminal", .documentPath = "/doc.md"}),
      laneWith(2, {.app = "com.apple.Terminal"}),
      laneWith(3, {.app = "com.apple.Terminal", .titlePattern = "build"}),
  };
  // The document lane never takes a ledger row; the app-only lane takes every row of its app.
  EXPECT_EQ(FlowLedger::lane(row("com.apple.terminal", "build"), lanes)->id, 2);
  EXPECT_EQ(FlowLedger::laneIndex(row("com.apple.Terminal"), lanes), 1u);
  EXPECT_FALSE(FlowLedger::lane(row("com.other"), lanes));
  EXPECT_FALSE(FlowLedger::lane(row("com.apple.Terminal"), {}));
  const std::vector<FlowLane> pages{
      laneWith(4, {.workURL = "https://github.com/org/repo/pull/7"}),
      laneWith(5, {.urlPattern = "github.com/org"}),
  };
  EXPECT_EQ(
      FlowLedger::lane(row("b", std::nullopt, "https://GitHub.com/org/repo/pull/7"), pages)->id, 4);
  EXPECT_EQ(FlowLedger::lane(row("b", std::nullopt, "https://github.com/org/other"), pages)->id, 5);
  store::TimeLedgerRecord mail = row("com.apple.mail");
  EXPECT_EQ(FlowLedger::category(mail), time::GeneralCategory::email);
}

TEST(LaneProjects, Candidates) {
  EXPECT_EQ(LaneProjects::candidates({.cwd = "~/src/app"}, std::nullopt), (Names{"src", "app"}));
  EXPECT_EQ(LaneProjects::candidates({.cwd = "/"}, std::nullopt), Names{});
  EXPECT_EQ(LaneProjects::candidates({.cwd = "tavrel"}, std::nullopt), Names{"tavrel"});
  EXPECT_EQ(LaneProjects::pathSegments("https://github.com/org/repo?tab=1#top"),
            (Names{"org", "repo"}));
  EXPECT_EQ(LaneProjects::pathSegments("org/repo/"), (Names{"org", "repo"}));
  EXPECT_EQ(LaneProjects::pathSegments("http://x.org"), Names{});
  EXPECT_EQ(LaneProjects::candidates({.titlePattern = "Editor | notes", .cwd = "/home/u/app"},
                                     "App — build\nRelease\u2028 #42 "),
            (Names{"u", "app", "Editor", "notes", "build", "Release", "42"}));
  EXPECT_EQ(LaneProjects::candidates({.urlPattern = "https://linear.app/team/issue"}, "team: plan"),
            (Names{"team", "issue", "plan"}));
}

TEST(LaneProjects, ResolvingAgainstProjectEntities) {
  store::flowtest::FileStore db;
  store::enttest::addEntity(*db, store::EntityType::person, "Build");
  const int64_t app = store::enttest::addEntity(*db, store::EntityType::project, "App");
  const int64_t tavrel = store::enttest::addEntity(*db, store::EntityType::project, "Tavrel");
  // "!!!" normalises to nothing and is skipped; "build" is a person, not a project.
  EXPECT_EQ(LaneProjects::resolve({.cwd = "/x/!!!"}, "Build — App", *db), app);
  EXPECT_EQ(LaneProjects::resolve({.cwd = "~/work/tavrel"}, std::nullopt, *db), tavrel);
  EXPECT_FALSE(LaneProjects::resolve({.cwd = "/nothing/here"}, "Build", *db));
}

}  // namespace
}  // namespace tavrel::flow
