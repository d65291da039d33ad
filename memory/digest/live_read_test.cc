#include "memory/digest/live_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "memory/digest/fact_writer_test_support.h"
#include "memory/digest/memory_select.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ScriptedSelectClient;

class ChatRules : public FollowupRules {
 public:
  std::optional<std::string> windowClass(const store::SnapshotRecord& s) const override {
    if (s.appBundleID == "com.example.chat") return std::string("conversation");
    return std::nullopt;
  }
};

// Blocks each decision until it is asked to stop.
class StalledClient : public ScriptedSelectClient {
 public:
  llm::DecisionResponse decide(const llm::DecisionRequest&, std::stop_token stop) const override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    throw llm::LLMError::cancelled();
  }
};

struct LiveFixture {
  store::memtest::FileStore file;
  MemoryConfig config;
  ChromeCache chrome;
  ChatRules rules;
  NoDigestNeighbours neighbours;
  int64_t sessionID = 0;

  explicit LiveFixture(const std::string& text, const std::string& app = "com.example.chat",
                       store::SessionKind kind = store::SessionKind::screen) {
    store::SessionRecord s;
    s.startedAt = 1000;
    s.appBundleID = app;
    s.key = "thread-1";
    s.kind = kind;
    sessionID = store::openSession(*file, s);
    store::insertSnapshot(*file, store::SnapshotRecord::make({.sessionID = sessionID,
                                                              .capturedAt = 2000,
                                                              .appBundleID = app,
                                                              .appName = "Chat",
                                                              .windowTitle = std::string("Mira"),
                                                              .text = text}));
  }
  LiveRead live(const LLMClient& client) {
    return LiveRead(*file, client, config, chrome, rules, neighbours);
  }
};

const std::string kChat =
    "Could you send me the signed contract by Friday\n"
    "The office is closed on Monday for the holiday\n";

TEST(LiveRead, ReadsNewLinesAndWritesTaskFacts) {
  LiveFixture f(kChat);
  ScriptedSelectClient client;
  client.rules = {{"signed contract", "task_mine", 0.9}, {"office is closed", "fact", 0.9}};
  LiveReadReport r = f.live(client).run(f.sessionID, 1500, 3000, 5000);
  EXPECT_EQ(r.outcome, LiveReadReport::Outcome::read);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.questions, 2);
  EXPECT_EQ(r.linesLeft, 0);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].kind, ListEvent::Kind::messageIn);
  EXPECT_EQ(r.events[0].source, "screen:com.example.chat");
  EXPECT_EQ(r.events[0].threadKey, "thread-1");
  EXPECT_EQ(r.events[0].occurredAt, 1500);
  EXPECT_EQ(r.events[0].effect, ListEvent::Effect::none);  // nothing promoted here
  // Only the task line becomes a fact; its follow-up is stuck.
  std::vector<store::FactWithEvidence> facts = store::factsInSession(*f.file, f.sessionID);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].fact.kind, store::FactKind::taskMine);
  EXPECT_EQ(store::followups(*f.file, store::FollowupStatus::open, 10).size(), 1u);
  EXPECT_EQ(r.events[0].text, "Could you send me the signed contract by Friday");
  // The state's summary is always empty.
  EXPECT_EQ(*(*client.requests.at(0).state["summary"]).stringValue(), "");

  // The same lines are read now: nothing new, no call.
  LiveReadReport again = f.live(client).run(f.sessionID, 1600, 4000, 5000);
  EXPECT_EQ(again.outcome, LiveReadReport::Outcome::nothingNew);
  EXPECT_EQ(client.calls.load(), 1);
}

TEST(LiveRead, AtMostFifteenLinesAreAsked) {
  std::string text;
  for (char c = 'a'; c < 'a' + 20; ++c)
    text += "new message about topic " + std::string(3, c) + " here\n";
  LiveFixture f(text);
  ScriptedSelectClient client;
  LiveReadReport r = f.live(client).run(f.sessionID, 1, 3000, 5000);
  EXPECT_EQ(r.outcome, LiveReadReport::Outcome::read);
  EXPECT_EQ(r.questions, 15);
  EXPECT_EQ(r.linesLeft, 5);
  EXPECT_EQ(client.requests.at(0).questions.size(), 15u);
}

TEST(LiveRead, IneligibleSessionsAndFailedDecisions) {
  ScriptedSelectClient client;
  {
    LiveFixture f(kChat, "com.example.notes");  // not a conversation window
    EXPECT_EQ(f.live(client).run(f.sessionID, 1, 3000, 5000).outcome,
              LiveReadReport::Outcome::notEligible);
    EXPECT_EQ(f.live(client).run(f.sessionID + 9, 1, 3000, 5000).outcome,
              LiveReadReport::Outcome::notEligible);
  }
  {
    LiveFixture f(kChat, "com.example.chat", store::SessionKind::agent);
    EXPECT_EQ(f.live(client).run(f.sessionID, 1, 3000, 5000).outcome,
              LiveReadReport::Outcome::notEligible);
  }
  {
    LiveFixture f(kChat);
    store::closeSession(*f.file, f.sessionID, 2500);
    EXPECT_EQ(f.live(client).run(f.sessionID, 1, 3000, 5000).outcome,
              LiveReadReport::Outcome::notEligible);
  }
  EXPECT_EQ(client.calls.load(), 0);
  {
    LiveFixture f(kChat);
    ScriptedSelectClient failing;
    failing.fail = [](int, const llm::DecisionRequest&) {
      throw llm::LLMError::serverError(500, "down");
    };
    const auto start = Clock::now();
    LiveReadReport r = f.live(failing).run(f.sessionID, 1, 3000, 60'000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // not the deadline
    EXPECT_EQ(r.outcome, LiveReadReport::Outcome::failed);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.questions, 2);
    EXPECT_TRUE(store::factsInSession(*f.file, f.sessionID).empty());
    EXPECT_EQ(store::memtest::scalar(*f.file, "SELECT COUNT(*) FROM decision_batches"), 0);
  }
}

TEST(LiveRead, DecideRacesItsDeadline) {
  StalledClient stalled;
  llm::DecisionRequest request;
  const auto start = Clock::now();
  EXPECT_FALSE(LiveRead::decide(request, stalled, 0));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1));
  ScriptedSelectClient quick;
  EXPECT_TRUE(LiveRead::decide(request, quick, 10'000));
}

TEST(LiveRead, UnusableDetail) {
  llm::DecisionRequest request;
  request.questions.emplace_back("line_1", MemorySelect::question());
  request.questions.emplace_back("line_2", MemorySelect::question());
  llm::DecisionResponse response;
  EXPECT_EQ(LiveRead::unusableDetail(response, request), "missing_answer");
  response.answers.emplace("line_1", testing::choiceAnswer("fact", 0.9));
  EXPECT_EQ(LiveRead::unusableDetail(response, request), "missing_answer");
  response.answers.emplace("line_2", llm::DecisionAnswer::makeNoul(0.5));
  EXPECT_EQ(LiveRead::unusableDetail(response, request), "bad_answer");
  response.answers.emplace("line_9", testing::choiceAnswer("fact", 0.9));
  EXPECT_EQ(LiveRead::unusableDetail(response, request), "unasked_answer");
}

TEST(LiveRead, WaitsForTheSessionsLock) {
  LiveFixture f(kChat);
  ScriptedSelectClient client;
  SessionLocks locks;
  locks.acquire(f.sessionID);  // a digest of the same session is running
  std::atomic<bool> done{false};
  LiveRead live = f.live(client);
  std::thread reader([&] {
    live.readLive(locks, f.sessionID, 1, 3000, 5000);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  locks.release(f.sessionID);
  reader.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(locks.isHeld(f.sessionID));
}

}  // namespace
}  // namespace tavrel::memory
