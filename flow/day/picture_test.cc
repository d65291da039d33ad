#include "flow/day/picture.h"

#include <gtest/gtest.h>

#include "flow/drift/drift_rule_store.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using namespace FlowDayPicture;
using K = Segment::Kind;

constexpr int64_t kStart = 1774738800000;  // 2026-03-29 00:00 in Berlin (23 hours long)

Input dayInput(int64_t now) {
  Input input;
  input.zoneID = "Europe/Berlin";
  platform::ZoneDays berlin(input.zoneID);
  input.day = FlowDay::containing(kStart, berlin);
  input.now = now;
  return input;
}

store::TimeLedgerRecord row(int64_t from, int64_t to, std::string app,
                            std::optional<std::string> domain = std::nullopt,
                            std::optional<std::string> title = std::nullopt) {
  store::TimeLedgerRecord r;
  r.startedAt = from;
  r.endedAt = to;
  r.appBundleID = std::move(app);
  r.domain = std::move(domain);
  r.windowTitle = std::move(title);
  return r;
}

FlowReviewObservation seen(int64_t lane, int64_t at, FlowField field, std::string to,
                           std::string source = "hook:Stop", std::string from = "") {
  return {std::nullopt,     lane, 0, field, std::move(from), std::move(to), at, std::nullopt,
          std::move(source)};
}

FlowLane laneOf(int64_t id, std::string app, FlowLaneKind kind = FlowLaneKind::agent) {
  FlowLane l;
  l.id = id;
  l.title = "Lane " + std::to_string(id);
  l.kind = kind;
  l.anchor.app = std::move(app);
  l.createdAt = kStart + 1000;
  return l;
}

FlowEvent choiceAt(int64_t at, std::optional<std::string> choice) {
  FlowEvent e{FlowEventKind::driftChoice, std::nullopt, {}, at};
  if (choice) e.props["choice"] = FlowEventValue::label(*choice);
  return e;
}

TEST(FlowDayPicture, EpisodesMergeAndTakeChoices) {
  Input input = dayInput(kStart + 20 * 3600000);
  input.lanes = {laneOf(1, "com.editor")};
  input.rules = {DriftRule(1, DriftRuleKind::domain, "video.net", DriftRuleSource::builtin)};
  const int64_t t = kStart + 3600000;
  input.ledger = {
      row(t, t + 10000, "com.editor"),
      row(t + 25000, t + 30000, "com.editor"),  // 15,000 ms later: merged
      row(t + 45001, t + 50000, "com.editor"),  // 15,001 ms later: a new episode
      row(t + 100000, t + 200000, "com.b", "video.net"),
      row(t + 200000, t + 300000, "com.b", "a.video.net"),  // another key never merges
      row(kStart - 5000, kStart + 1000, "com.other", std::nullopt, "  Inbox  "),
  };
  input.events = {choiceAt(t + 100000 - 60001, "queue"), choiceAt(t + 100000 - 60000, std::nullopt),
                  choiceAt(t + 150000, "do_now"), choiceAt(t + 320000, "queue")};
  const std::vector<Episode> e = episodes(input);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].from, kStart);
  EXPECT_EQ(e[0].to, kStart + 1000);
  EXPECT_EQ(e[0].label, "other · Inbox");
  EXPECT_EQ(e[1].to, t + 30000);
  EXPECT_EQ(e[1].label, "Lane 1");
  EXPECT_EQ(e[2].from, t + 45001);
  EXPECT_EQ(e[3].driftText, "video.net");
  // The first answer in the window has no choice: none, though a later one has.
  EXPECT_EQ(e[3].choice, std::nullopt);
  EXPECT_EQ(e[4].choice, "do_now");
  // 20,000 ms after the end counts, 20,001 does not.
  input.ledger = {row(t + 100000, t + 200000, "com.b", "video.net")};
  input.events = {choiceAt(t + 220000, "queue")};
  EXPECT_EQ(episodes(input).at(0).choice, "queue");
  input.events = {choiceAt(t + 220001, "queue")};
  EXPECT_EQ(episodes(input).at(0).choice, std::nullopt);
}

TEST(FlowDayPicture, Tracks) {
  const Input input = dayInput(kStart + 10 * 3600000);
  const int64_t t = kStart + 3600000;
  FlowLane agent = laneOf(1, "com.term");
  const std::vector<FlowReviewObservation> log = {
      seen(1, t, FlowField::run, "running", "hook:UserPromptSubmit"),
      seen(1, t + 100, FlowField::run, "running", "detector:x"),
      seen(1, t + 1000, FlowField::run, "idle", "hook:Stop"),
      seen(1, t + 1000, FlowField::pending, "turn_ended", "hook:Stop"),
      seen(1, t + 2000, FlowField::pending, "needs_permission", "hook:Notification"),
      seen(1, t + 3000, FlowField::pending, "none", "user"),
      seen(1, t + 3500, FlowField::pending, "none", "user"),
      seen(1, t + 4000, FlowField::run, "finished", "detector:TurnEnding"),
      seen(1, t + 5000, FlowField::focus, "front", "detector:front"),
      seen(1, t + 6000, FlowField::lifetime, "closed", "user"),
  };
  const Track track1 = track(agent, log, input);
  EXPECT_EQ(track1.segments,
            (std::vector<Segment>{{t, t + 1000, K::running, "running"},
                                  {t + 1000, t + 3000, K::waiting, "нужно разрешение"},
                                  {t + 5000, input.now, K::front, "front"}}));
  EXPECT_EQ(track1.marks, (std::vector<Mark>{{t, "prompt", false},
                                             {t + 1000, "вернулся", false},
                                             {t + 3000, "decided", true},
                                             {t + 3500, "decided", true},
                                             {t + 4000, "finished · detector:TurnEnding", false},
                                             {t + 6000, "closed", false}}));
  // No observations: one open stretch from its creation; a closed lane ends at its close.
  FlowLane quiet = laneOf(2, "com.x", FlowLaneKind::work);
  EXPECT_EQ(track(quiet, log, input).segments,
            (std::vector<Segment>{{kStart + 1000, input.now, K::open, "open"}}));
  quiet.lifetime = FlowLifetime::closed;
  quiet.closedAt = t;
  EXPECT_EQ(track(quiet, {}, input).segments,
            (std::vector<Segment>{{kStart + 1000, t, K::open, "open"}}));
  EXPECT_FALSE(track(quiet, {}, input).isOpen);
}

TEST(FlowDayPicture, LabelsAndClocks) {
  EXPECT_EQ(clock(-5), "0 с");
  EXPECT_EQ(clock(59999), "59 с");
  EXPECT_EQ(clock(60000), "1 м");
  EXPECT_EQ(clock(3599999), "59 м");
  EXPECT_EQ(clock(3660000), "1 ч 01 м");
  EXPECT_EQ(clockLabel(kStart + 3 * 3600000, "Europe/Berlin"), "04:00");  // after the change
  EXPECT_EQ(floorTo(kStart + 3 * 3600000 + 899999, 900000, "Europe/Berlin"), kStart + 3 * 3600000);
  EXPECT_EQ(otherLabel(row(0, 1, "com.apple.Safari")), "Safari");
  EXPECT_EQ(otherLabel(row(0, 1, "com.apple.")), "apple");
  EXPECT_EQ(otherLabel(row(0, 1, "...")), "...");
  store::TimeLedgerRecord named =
      row(0, 1, "com.x", std::nullopt, "\t" + std::string(45, 'a') + " \n");
  named.appName = "X";
  EXPECT_EQ(otherLabel(named), "X · " + std::string(40, 'a'));
  EXPECT_EQ(waitingLabel("turn_ended"), "ждёт тебя");
  EXPECT_EQ(waitingLabel("needs_input"), "спрашивает");
  EXPECT_EQ(waitingLabel("other"), "");
}

TEST(FlowDayPicture, BuildAxisAndMissing) {
  // An empty running day: no episodes, every other line.
  Input empty = dayInput(kStart + 10 * 3600000);
  const Picture nothing = build(empty);
  EXPECT_EQ(nothing.unclaimedMs, 0);
  EXPECT_EQ(nothing.gapMs, 0);
  ASSERT_EQ(nothing.missing.size(), 2u);
  EXPECT_EQ(nothing.missing[0].substr(0, 27), "No waiting-on-others lanes:");
  // One hour before now, floored to a quarter hour.
  const auto [from, to] = axisBounds(empty, nothing);
  EXPECT_EQ(from, floorTo(empty.now - 3600000, 900000, "Europe/Berlin"));
  EXPECT_EQ(to, empty.now + 300000);

  Input input = dayInput(kStart + 10 * 3600000);
  const int64_t t = kStart + 3600000;
  input.lanes = {laneOf(1, "com.term")};
  input.ledger = {row(t, t + 60000, "com.other"), row(t + 1000000, t + 1060000, "com.term")};
  input.blocks = {{"Standup", input.now + 3600000, input.now + 5400000}};
  const Picture p = build(input);
  EXPECT_EQ(p.unclaimedMs, 60000);
  EXPECT_EQ(p.unconfirmedAgentLanes, 1);
  EXPECT_EQ(p.gapMs, input.now - t - 120000);
  ASSERT_EQ(p.missing.size(), 4u);
  EXPECT_EQ(p.missing[0].substr(0, 35), "1 м in front of windows no lane cl");
  EXPECT_EQ(p.missing[2], "1 agent lane(s) no hook has spoken for — proposals, not facts.");
  EXPECT_EQ(p.numbers.otherMs, 60000);
  EXPECT_EQ(p.numbers.laneMs, 60000);
  // A block within two hours ahead stretches the range while the day runs.
  EXPECT_EQ(axisBounds(input, p).second, input.now + 5400000 + 300000);
  // Once the day is over the last episode ends the span and the range.
  input.now = input.day.end + 5;
  input.blocks.clear();
  const Picture over = build(input);
  EXPECT_EQ(over.gapMs, 1000000 - 60000);
  const auto bounds = axisBounds(input, over);
  EXPECT_GE(bounds.first, input.day.start);
  EXPECT_LE(bounds.second, input.day.end);
  EXPECT_GE(bounds.second - bounds.first, 2700000);
}

TEST(FlowDayPicture, LoadsADayAndTheOpenSession) {
  store::flowtest::FileStore store;
  const int64_t closed = store::flowtest::addSession(*store, kStart + 1000, kStart + 2000);
  store::flowtest::addLane(*store, closed, 0, kStart + 1000);
  const int64_t open = store::flowtest::addSession(*store, kStart + 30 * 3600000);
  const int64_t late = store::flowtest::addLane(*store, open, 0, kStart + 30 * 3600000);
  store::insertFlowObservation(*store,
                               store::flowtest::makeObservation(late, kStart + 30 * 3600000 + 5));
  FlowQueue(*store).park(open, "com.b", store::flowtest::addSnapshot(*store, "x"), kStart);
  store::insertLedgerEntry(
      *store, {.startedAt = kStart, .endedAt = kStart + 9000, .appBundleID = "com.other"});
  platform::ZoneDays berlin("Europe/Berlin");
  const FlowDay day = FlowDay::containing(kStart, berlin);
  const Input input = load(day, *store, kStart + 31 * 3600000, "Europe/Berlin", {}, "test");
  EXPECT_EQ(input.lanes.size(), 2u);
  EXPECT_EQ(input.observations.size(), 1u);
  EXPECT_EQ(input.sessionID, open);
  EXPECT_EQ(input.parked.size(), 1u);
  EXPECT_EQ(input.ranked.size(), 1u);
  EXPECT_EQ(input.ledger.size(), 1u);
  EXPECT_EQ(input.build, "test");
}

}  // namespace
}  // namespace tavrel::flow
