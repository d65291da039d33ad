#include "flow/next_step/task_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

constexpr int64_t kTaskNow = 1'700'000'000'000;

FlowLane taskLane(int64_t id) {
  FlowLane lane;
  lane.id = id;
  lane.kind = FlowLaneKind::agent;
  lane.title = "\u280B Fix the login page";
  lane.turn = 2;
  lane.run = FlowRun::finished;
  lane.pending = FlowPending::turnEnded;
  lane.finishedAt = kTaskNow - 600000;
  lane.sustainedAt = kTaskNow - 900000;
  lane.providerSessionID = "s";
  lane.anchor.app = "com.mitchellh.ghostty";
  lane.projectID = 4;
  return lane;
}

store::FlowNextStepRecord step(std::string act, std::optional<int64_t> turn = 2,
                               std::string state = "open") {
  return {.id = 70,
          .source = "turn",
          .laneID = 1,
          .turn = turn,
          .act = std::move(act),
          .title = "Review the release notes",
          .app = "Notion",
          .url = "https://www.notion.so/acme/Release-notes-2026-12-17",
          .why = "Claude Code hands over the notes.",
          .state = std::move(state)};
}

FlowTaskCandidate oneLaneRow(const std::optional<store::FlowNextStepRecord>& next,
                             std::map<int64_t, std::string> requests = {}) {
  std::map<int64_t, store::FlowNextStepRecord> laneNext;
  if (next) laneNext.emplace(1, *next);
  auto rows =
      FlowTaskQueue::candidates({{1, taskLane(1), FlowRankReason::waiting}}, {}, std::nullopt, {},
                                {{1, {"a", "b", "c", "d"}}}, {}, laneNext, requests, {}, kTaskNow);
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? FlowTaskCandidate{} : rows[0];
}

TEST(FlowTaskQueue, LaneRows) {
  FlowTaskCandidate plain = oneLaneRow(std::nullopt);
  EXPECT_EQ(plain.id, "lane:1");
  EXPECT_EQ(plain.title, "Fix the login page");
  EXPECT_EQ(plain.app, "Ghostty");
  EXPECT_EQ(plain.lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(plain.waitingSince, kTaskNow - 600000);
  EXPECT_EQ(plain.lastTouchedAt, kTaskNow - 900000);
  EXPECT_EQ(plain.rank, 1);
  EXPECT_EQ(plain.reason, FlowRankReason::waiting);
  EXPECT_EQ(plain.projectID, 4);
  EXPECT_FALSE(plain.next || plain.why || plain.start || plain.url);

  EXPECT_EQ(oneLaneRow(std::nullopt, {{1, "fix it"}}).title, "Fix the login page");
  EXPECT_EQ(oneLaneRow(std::nullopt, {{1, "Make the login work"}}).title, "Make the login work");

  for (const auto& unusable : {step("go_to_document", 1), step("go_to_document", std::nullopt),
                               step("go_to_document", 2, "done"), step("open_it")}) {
    FlowTaskCandidate row = oneLaneRow(unusable);
    EXPECT_FALSE(row.next || row.why || row.start || row.url) << unusable.act;
    EXPECT_EQ(row.title, "Fix the login page");
  }

  FlowTaskCandidate document = oneLaneRow(step("go_to_document"));
  EXPECT_EQ(document.title, "Review the release notes");
  EXPECT_EQ(document.app, "Notion");
  EXPECT_EQ(document.url, "https://www.notion.so/acme/Release-notes-2026-12-17");
  EXPECT_EQ(document.start, "notion.so/acme/Release-note\u2026");
  EXPECT_EQ(document.next, (FlowTaskNext{70, FlowNextAct::goToDocument, document.url}));
  EXPECT_EQ(document.why, "Claude Code hands over the notes.");

  FlowTaskCandidate reply = oneLaneRow(step("reply_to_agent"));
  EXPECT_EQ(reply.title, "Review the release notes");
  EXPECT_EQ(reply.app, "Ghostty");
  EXPECT_FALSE(reply.url || reply.start);
  for (std::string act : {"nothing_yet", "planned"}) {
    FlowTaskCandidate row = oneLaneRow(step(act));
    EXPECT_EQ(row.title, "Fix the login page") << act;
    EXPECT_EQ(row.app, "Ghostty") << act;
    EXPECT_TRUE(row.next && row.why) << act;
  }
}

TEST(FlowTaskQueue, OrderAndOtherRows) {
  FlowLane closed = taskLane(2);
  closed.lifetime = FlowLifetime::closed;
  store::FlowNextStepRecord typedPlain{.id = 81,
                                       .source = "typed",
                                       .act = "planned",
                                       .title = "Write the quarterly summary",
                                       .state = "open",
                                       .createdAt = kTaskNow - 2 * 3600000};
  store::FlowNextStepRecord typedMail = typedPlain;
  typedMail.id = 82;
  typedMail.app = "Mail";
  store::FlowNextStepRecord typedDone = typedPlain;
  typedDone.state = "done";
  store::FlowNextStepRecord typedThin = typedPlain;
  typedThin.title = "notes.txt";
  FlowPromisedThread thread{.key = "k",
                            .title = "Send the slides",
                            .app = "Mail",
                            .sentences = {"one", "two", "three", "four", "five"},
                            .count = 3,
                            .oldestAt = kTaskNow - 2 * 3600000,
                            .overdue = true};
  FlowPromisedThread empty = thread;
  empty.count = 0;
  FlowTaskCandidate listed{.id = "list:9", .title = "From a list"};
  auto rows = FlowTaskQueue::candidates(
      {{1, closed, FlowRankReason::waiting}, {2, taskLane(1), FlowRankReason::waiting}},
      {empty, thread}, FlowTaskForeground{.title = "Inbox", .app = "Mail"}, {listed}, {}, {}, {},
      {}, {typedPlain, typedDone, typedThin, typedMail}, kTaskNow);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"lane:1", "next:81", "next:82", "thread:k", "screen",
                                           "list:9"}));
  EXPECT_EQ(rows[1].app, "Tavrel");
  EXPECT_EQ(rows[1].start, "Begin \u2014 nothing has been done on it yet.");
  EXPECT_EQ(rows[1].why, "You planned it today \u00B7 2 h ago.");
  EXPECT_EQ(rows[1].next, (FlowTaskNext{81, FlowNextAct::planned, std::nullopt}));
  EXPECT_EQ(rows[2].start, "Open Mail.");
  EXPECT_EQ(rows[3].lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(rows[3].start, "one");
  EXPECT_EQ(rows[3].pending, FlowPending::due);
  EXPECT_EQ(rows[3].why, "3 things you said you would do here is past due, oldest 2 h.");
  EXPECT_EQ(rows[4].lastTouchedAt, kTaskNow);
  EXPECT_EQ(rows[4].focus, FlowFocus::front);
  EXPECT_EQ(rows[5], listed);

  auto claimed = FlowTaskQueue::candidates({}, {}, FlowTaskForeground{.title = "x", .laneID = 1},
                                           {}, {}, {}, {}, {}, {}, kTaskNow);
  EXPECT_TRUE(claimed.empty());
}

TEST(FlowTaskQueue, TextHelpers) {
  EXPECT_EQ(FlowTaskQueue::appName("com.foo.bar.desktop"), "Bar");
  EXPECT_EQ(FlowTaskQueue::appName("Bar"), "Bar");
  EXPECT_EQ(FlowTaskQueue::appName(""), "");
  EXPECT_EQ(FlowTaskQueue::appName("com.example.notes"), "Notes");
  EXPECT_EQ(FlowTaskQueue::appName("com.example.Writer.mac"), "Writer");
  EXPECT_EQ(FlowTaskQueue::appName("ru.keepcoder.Telegram"), "Telegram");
  EXPECT_EQ(FlowTaskQueue::appName("app"), "App");

  for (std::string fragment : {"", "   ", "notes.txt", "~/src/app", "a b c d e"}) {
    EXPECT_TRUE(FlowTaskQueue::isFragment(fragment)) << fragment;
  }
  for (std::string task : {"a b c d e f", "Fix the login page"}) {
    EXPECT_FALSE(FlowTaskQueue::isFragment(task)) << task;
  }
  struct Age {
    int64_t ms;
    std::string text;
  };
  for (const Age& a : std::vector<Age>{{-5, "just now"},
                                       {59999, "just now"},
                                       {60000, "1 m"},
                                       {90000, "1 m"},
                                       {3600000, "1 h"},
                                       {86399999, "23 h"},
                                       {86400000, "1 d"},
                                       {25 * 3600000, "1 d"}}) {
    EXPECT_EQ(FlowTaskQueue::since(kTaskNow - a.ms, kTaskNow), a.text) << a.ms;
  }
  FlowPromisedThread one{.count = 1};
  EXPECT_EQ(FlowTaskQueue::promisedWhy(one, kTaskNow), "One thing you said you would do here.");

  FlowLane lane;
  lane.kind = FlowLaneKind::event;
  EXPECT_EQ(FlowTaskQueue::laneApp(lane), "Calendar");
  lane.anchor.app = "";
  EXPECT_EQ(FlowTaskQueue::laneApp(lane), "Calendar");
  lane.anchor.app = "com.apple.Safari";
  EXPECT_EQ(FlowTaskQueue::laneApp(lane), "Safari");
}

TEST(FlowTaskWords, StoredWords) {
  EXPECT_EQ(enumText(FlowTaskStatus::waitingOnMe), "waiting_on_me");
  EXPECT_EQ(enumFromText<FlowTaskSource>("promised"), FlowTaskSource::promised);
  EXPECT_EQ(enumFromText<FlowNextAct>("go_to_document"), FlowNextAct::goToDocument);
  EXPECT_EQ(enumFromText<FlowNextAct>("open"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::flow
