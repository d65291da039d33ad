#include "flow/next_step/context_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_paths.h"

namespace tavrel::flow {
namespace {

constexpr int64_t kMin = 60000;
constexpr int64_t kNow = 1'700'000'000'000;

TEST(FlowPackBuilder, Minutes) {
  struct Case {
    int64_t ms;
    std::string text;
  };
  const std::vector<Case> cases = {
      {-1, "0 min"},
      {0, "0 min"},
      {59999, "0 min"},
      {60000, "1 min"},
      {3599999, "59 min"},
      {3600000, "1 h 00 min"},
      {65 * kMin, "1 h 05 min"},
      {125 * kMin, "2 h 05 min"},
      {INT64_MIN, "0 min"},
      {INT64_MAX, "2562047788015 h 12 min"},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowPackBuilder::minutes(c.ms), c.text) << c.ms;
}

TEST(FlowPackBuilder, OneLine) {
  EXPECT_EQ(FlowPackBuilder::oneLine("a\n\n\tb  ", 120), "a b");
  EXPECT_EQ(FlowPackBuilder::oneLine("Fix\tbuild\n\nnow ", 120), "Fix build now");
  EXPECT_EQ(FlowPackBuilder::oneLine("\u3000 x\r\ny\u2029z\u00A0", 120), "x y z");
  EXPECT_EQ(FlowPackBuilder::oneLine(std::string(121, 'a'), 120), std::string(120, 'a') + "\u2026");
  EXPECT_EQ(FlowPackBuilder::oneLine(std::string(200, 'a'), 120), std::string(120, 'a') + "\u2026");
  EXPECT_EQ(FlowPackBuilder::oneLine("", 120), "");
  EXPECT_EQ(FlowPackBuilder::oneLine(" \t\n ", 120), "");
  // A family emoji is one character.
  EXPECT_EQ(FlowPackBuilder::oneLine("\U0001F468\u200D\U0001F469\u200D\U0001F467xy", 1),
            "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026");
}

FlowLane makeLane(int64_t id, FlowPending pending = FlowPending::none) {
  FlowLane lane;
  lane.id = id;
  lane.kind = FlowLaneKind::agent;
  lane.title = "Fix login";
  lane.run = FlowRun::running;
  lane.pending = pending;
  lane.ordinal = id;
  lane.providerSessionID = "p";
  return lane;
}

TEST(FlowPackBuilder, LaneLines) {
  FlowLane waiting = makeLane(4, FlowPending::needsInput);
  waiting.pendingSince = kNow - 7 * kMin;
  const std::string head = "[lane:4] agent \"Fix login\" \u2014 run running \u2014 ";
  EXPECT_EQ(FlowPackBuilder::laneLine(waiting, std::nullopt, kNow, false, std::nullopt),
            head + "pending: needs_input for 7 min \u2014 away");
  EXPECT_EQ(FlowPackBuilder::laneLine(waiting, std::nullopt, kNow, std::nullopt, std::nullopt),
            head + "waiting: needs_input for 7 min \u2014 away");
  EXPECT_EQ(FlowPackBuilder::laneLine(waiting, std::nullopt, kNow, true, FlowRankReason::blocked),
            head + "waiting: needs_input for 7 min \u2014 away");

  FlowLane idle = makeLane(4);
  idle.focus = FlowFocus::front;
  idle.pinned = true;
  idle.byHand = true;
  EXPECT_EQ(FlowPackBuilder::laneLine(idle, std::nullopt, kNow, true, FlowRankReason::deadline),
            head + "waiting: deadline \u2014 front \u2014 pinned \u2014 by hand");
  EXPECT_EQ(FlowPackBuilder::laneLine(idle, std::nullopt, kNow, false, FlowRankReason::deadline),
            head + "front \u2014 pinned \u2014 by hand");
  EXPECT_EQ(FlowPackBuilder::laneLine(idle, std::nullopt, kNow, true, std::nullopt),
            head + "front \u2014 pinned \u2014 by hand");
  EXPECT_EQ(FlowPackBuilder::laneLine(makeLane(4), FlowLaneEvidence{"ran\ttests\n", 77}, kNow,
                                      std::nullopt, std::nullopt),
            head + "away \u2014 ran tests [snap:77]");
  EXPECT_EQ(FlowPackBuilder::laneLine(makeLane(4), FlowLaneEvidence{"ran", std::nullopt}, kNow,
                                      std::nullopt, std::nullopt),
            head + "away \u2014 ran");
}

TEST(FlowPackBuilder, RankedFollowupAndClockLines) {
  EXPECT_EQ(FlowPackBuilder::rankedLine({2, makeLane(9), FlowRankReason::untouched}, kNow),
            "2. [lane:9] \"Fix login\" \u2014 untouched (none)");
  FlowLane waiting = makeLane(9, FlowPending::turnEnded);
  waiting.pendingSince = kNow - 65 * kMin;
  EXPECT_EQ(FlowPackBuilder::rankedLine({1, waiting, FlowRankReason::waiting}, kNow),
            "1. [lane:9] \"Fix login\" \u2014 waiting (turn_ended, 1 h 05 min)");

  FollowupView followup{.kind = store::FollowupKind::question,
                        .text = "Send the\nreport",
                        .counterpart = "Anna",
                        .dueHint = "",
                        .snapshotID = 12};
  EXPECT_EQ(FlowPackBuilder::followupLine(followup),
            "question Send the report \u2014 with Anna [snap:12]");
  followup.dueHint = "Friday";
  followup.counterpart.reset();
  EXPECT_EQ(FlowPackBuilder::followupLine(followup),
            "question Send the report \u2014 due Friday [snap:12]");

  FlowSession session;
  session.startedAt = kNow - 30 * kMin;
  session.plannedEndAt = INT64_MAX;
  session.lanes = {makeLane(1, FlowPending::turnEnded), makeLane(2)};
  EXPECT_EQ(FlowPackBuilder::clockLines(session, kNow, std::nullopt),
            (std::vector<std::string>{
                "session running for 30 min",
                "planned end in " + FlowPackBuilder::minutes(INT64_MAX - kNow), "1 waiting"}));
  session.plannedEndAt = kNow - kMin;
  session.lanes[1].lifetime = FlowLifetime::closed;
  session.lanes[1].decisionAt = kNow - 3 * kMin;
  session.lanes[0].decisionAt = kNow - 9 * kMin;
  EXPECT_EQ(FlowPackBuilder::clockLines(session, kNow, 4),
            (std::vector<std::string>{"session running for 30 min", "planned end in 0 min",
                                      "last decision 3 min ago", "4 waiting"}));
}

std::string lines(size_t count, size_t width) {
  std::string text;
  while (text.size() < count) {
    text += std::string(width, 'x');
    text += '\n';
  }
  return text.substr(0, count);
}

TEST(FlowContextPack, Cap) {
  const std::string note = "\n\n(the rest of the pack did not fit)";
  std::string exact = lines(8000, 99);
  EXPECT_EQ(FlowContextPack::capped(exact), exact);
  std::string over = lines(8001, 99);
  EXPECT_EQ(FlowContextPack::capped(over), over.substr(0, over.rfind('\n', 7999)) + note);
  std::string flat(9000, 'y');
  EXPECT_EQ(FlowContextPack::capped(flat), std::string(8000, 'y'));
  // Characters, not bytes: 8,000 Cyrillic letters fit.
  std::string cyrillic;
  for (int i = 0; i < 8000; ++i) cyrillic += "\u0436";
  EXPECT_EQ(FlowContextPack::capped(cyrillic), cyrillic);
  EXPECT_EQ(FlowContextPack::capped(cyrillic + "\u0436"), cyrillic);
}

// Pack sources with fixed answers that log each call; one of them can fail.
class FixedSources : public FlowPackSources {
 public:
  std::vector<FollowupView> followups;
  std::vector<FlowRecentItem> recent;
  std::vector<FlowCalendarEvent> events;
  std::vector<FlowParkedItem> parkedItems;
  std::map<int64_t, FlowLaneEvidence> evidence;
  std::string failOn;
  std::vector<std::string> calls;

  std::vector<FollowupView> openFollowups(int64_t limit) override {
    note("followups " + std::to_string(limit));
    return followups;
  }
  std::vector<FlowRecentItem> recentWindows(int64_t minutes, int64_t limit, int64_t now) override {
    note("recent " + std::to_string(minutes) + " " + std::to_string(limit) + " " +
         std::to_string(now - kNow));
    return recent;
  }
  std::vector<FlowCalendarEvent> upcomingEvents(int64_t from, int64_t limit) override {
    note("events " + std::to_string(from - kNow) + " " + std::to_string(limit));
    return events;
  }
  std::vector<FlowParkedItem> parked(int64_t sessionID, int64_t limit) override {
    note("parked " + std::to_string(sessionID) + " " + std::to_string(limit));
    return parkedItems;
  }
  std::optional<FlowLaneEvidence> lastEvidence(int64_t laneID) override {
    note("evidence " + std::to_string(laneID));
    auto found = evidence.find(laneID);
    if (found == evidence.end()) return std::nullopt;
    return found->second;
  }

 private:
  void note(const std::string& call) {
    calls.push_back(call);
    if (call == failOn) throw std::runtime_error("source failed: " + call);
  }
};

// A session with every section filled: lanes in ordinals 3, 1, 2, long titles in Cyrillic
// and with emoji, a closed lane with the latest decision, and each source answering.
struct FilledSession {
  FlowSession session;
  FixedSources sources;

  FilledSession() {
    session.id = 5;
    session.startedAt = kNow - 95 * kMin;
    session.plannedEndAt = kNow + 25 * kMin;
    std::string cyrillic;
    for (int i = 0; i < 20; ++i) cyrillic += "Починить\u00A0вход ";
    std::string emoji;
    for (int i = 0; i < 70; ++i) emoji += "\U0001F469\u200D\U0001F4BB ok ";
    FlowLane agent = makeLane(11, FlowPending::turnEnded);
    agent.ordinal = 3;
    agent.title = cyrillic;
    agent.pendingSince = kNow - 12 * kMin;
    FlowLane review = makeLane(12);
    review.kind = FlowLaneKind::review;
    review.ordinal = 1;
    review.title = emoji;
    review.focus = FlowFocus::front;
    FlowLane work = makeLane(13, FlowPending::due);
    work.kind = FlowLaneKind::work;
    work.ordinal = 2;
    work.title = "Quarterly\treport\n\ndraft ";
    work.byHand = true;
    work.pinned = true;
    FlowLane closed = makeLane(14);
    closed.lifetime = FlowLifetime::closed;
    closed.decisionAt = kNow - 4 * kMin;
    session.lanes = {agent, review, work, closed};

    sources.evidence[11] = {"Tests pass; waiting for review", 901};
    sources.evidence[13] = {"Last worked on: Q3 report.docx", 902};
    sources.followups = {{.kind = store::FollowupKind::commitment,
                          .text = "Send Anna the slides",
                          .owner = "me",
                          .counterpart = "Anna",
                          .dueHint = "tomorrow",
                          .snapshotID = 31},
                         {.kind = store::FollowupKind::todo,
                          .text = "Renew the domain",
                          .owner = "me",
                          .snapshotID = 32}};
    sources.recent = {{kNow - 12 * kMin, "Editor", "Release checklist", 4711},
                      {kNow - 89 * kMin, "Terminal", std::nullopt, 4700}};
    sources.events = {{"e1", "Design review", kNow}, {"e2", "Stand-up", kNow - 90 * kMin}};
    sources.parkedItems = {{1, "com.example.video", kNow - kMin, 55, "Cat videos \u2014 part 2"},
                           {2, "com.example.chat", kNow - kMin, 56, std::nullopt}};
  }
};

TEST(FlowPackBuilder, GoldenPack) {
  FilledSession filled;
  std::vector<FlowRankedLane> ranked =
      FlowRanking::rank(filled.session.lanes, {.now = kNow, .fillingWait = false});
  FlowContextPack pack = FlowPackBuilder(filled.sources).contextPack(filled.session, ranked, kNow);

  EXPECT_EQ(pack.generatedAt, kNow);
  EXPECT_EQ(pack.sessionID, 5);
  EXPECT_EQ(pack.laneIDs, (std::vector<int64_t>{13, 11, 12}));
  EXPECT_EQ(pack.topLaneID, 13);
  EXPECT_EQ(filled.sources.calls,
            (std::vector<std::string>{"evidence 12", "evidence 13", "evidence 11", "followups 10",
                                      "recent 90 8 0", "events 0 2", "parked 5 5"}));
  ASSERT_NE(pack.section("Clock"), nullptr);
  EXPECT_EQ(pack.section("Clock")->lines.back(), "2 waiting");
  EXPECT_EQ(pack.section("Nope"), nullptr);

  // TAVREL_UPDATE_GOLDEN=1 rewrites the golden file from this build.
  const std::string path = std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/context_pack.txt";
  if (std::getenv("TAVREL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << pack.rendered();
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(pack.rendered(), golden.str());
}

TEST(FlowPackBuilder, WaitingLanesFollowPendingAndReasons) {
  FlowSession session;
  session.id = 1;
  FlowLane blocked = makeLane(1);
  FlowLane asking = makeLane(2, FlowPending::needsInput);
  asking.kind = FlowLaneKind::conversation;
  FlowLane front = makeLane(3);
  session.lanes = {blocked, asking, front};
  std::vector<FlowRankedLane> ranked = {{1, blocked, FlowRankReason::blocked},
                                        {2, asking, FlowRankReason::untouched},
                                        {3, front, FlowRankReason::previousFront}};
  FixedSources sources;
  FlowContextPack pack = FlowPackBuilder(sources).contextPack(session, ranked, kNow);
  EXPECT_EQ(pack.section("Waiting on you")->lines,
            (std::vector<std::string>{"1. [lane:1] \"Fix login\" \u2014 blocked (none)",
                                      "2. [lane:2] \"Fix login\" \u2014 untouched (needs_input)"}));
  EXPECT_NE(pack.section("Lanes")->lines[0].find("waiting: blocked"), std::string::npos);
  EXPECT_EQ(pack.section("Lanes")->lines[2].find("waiting"), std::string::npos);
  EXPECT_EQ(pack.section("Clock")->lines.back(), "2 waiting");
}

TEST(FlowPackBuilder, EmptySession) {
  FlowSession session;
  session.id = 3;
  session.startedAt = kNow;
  session.plannedEndAt = kNow;
  FixedSources sources;
  FlowContextPack pack = FlowPackBuilder(sources).contextPack(session, {}, kNow);
  ASSERT_EQ(pack.sections.size(), 7u);
  EXPECT_TRUE(pack.sections[0].isEmpty());
  EXPECT_TRUE(pack.sections[1].isEmpty());
  EXPECT_TRUE(pack.laneIDs.empty());
  EXPECT_EQ(pack.topLaneID, std::nullopt);
  EXPECT_EQ(pack.sections[6].lines.back(), "0 waiting");
  EXPECT_EQ(pack.rendered().substr(0, 39), "## Lanes\n(nothing recorded)\n\n## Waiting");
}

TEST(FlowPackBuilder, AFailingSourceEndsTheBuild) {
  for (std::string failing :
       {"evidence 13", "followups 10", "recent 90 8 0", "events 0 2", "parked 5 5"}) {
    FilledSession filled;
    filled.sources.failOn = failing;
    FlowPackBuilder builder(filled.sources);
    EXPECT_THROW(builder.contextPack(filled.session, {}, kNow), std::runtime_error) << failing;
    EXPECT_EQ(filled.sources.calls.back(), failing) << "nothing is asked after a failure";
  }
}

}  // namespace
}  // namespace tavrel::flow
