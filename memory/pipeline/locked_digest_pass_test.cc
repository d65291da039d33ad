#include "memory/pipeline/locked_digest_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "memory/pipeline/pipeline_test_support.h"
#include "store/memory/followups.h"
#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using llm::JSONValue;
using pipelinetest::kHr;
using pipelinetest::kNow;

// Records, while it resolves, whether the digested session's lock is held.
class LockWatchingNeighbours : public NoDigestNeighbours {
 public:
  explicit LockWatchingNeighbours(SessionLocks& locks) : locks_(locks) {}
  EntityResolution resolve(const SessionDigest& digest, int64_t sessionID, int64_t startedAt,
                           const std::vector<store::SnapshotRecord>& snapshots,
                           const ChromeHashes& chrome, int64_t now) override {
    heldWhileDigesting.push_back(locks_.isHeld(sessionID));
    return NoDigestNeighbours::resolve(digest, sessionID, startedAt, snapshots, chrome, now);
  }
  std::vector<bool> heldWhileDigesting;

 private:
  SessionLocks& locks_;
};

// A real database file, a real router against the stand-in gateway, and a job runner whose
// session_digest pass is the locked digest pass.
struct DigestPassFixture {
  store::memtest::FileStore file;
  pipelinetest::RouterRig rig{pipelinetest::digestModels()};
  MemoryConfig config = MemoryConfig::defaults();
  ChromeCache chrome;
  FollowupRules rules{platform::ZoneCalendar("Europe/Berlin")};
  SessionLocks locks;
  LockWatchingNeighbours neighbours{locks};
  int64_t sessionID = 0;
  int64_t snapshotID = 0;

  DigestPassFixture() {
    store::SessionRecord s;
    s.startedAt = kNow - 2 * kHr;
    s.appBundleID = "com.apple.mail";
    s.key = "mail";
    sessionID = store::openSession(*file, s);
    snapshotID = store::insertSnapshot(
        *file,
        store::SnapshotRecord::make({.sessionID = sessionID,
                                     .capturedAt = s.startedAt + 60'000,
                                     .appBundleID = "com.apple.mail",
                                     .appName = "Mail",
                                     .windowTitle = std::string("Contract"),
                                     .text = "Mira: Please send the signed contract by Friday\n"
                                             "The launch plan moved to March 3rd for everyone\n"}));
    store::closeSession(*file, sessionID, s.startedAt + 120'000);
    store::enqueueJob(*file, store::JobKind::sessionDigest, sessionID, kNow - kHr);
  }
  void reply(const std::string& summary) {
    rig.replyJSON(
        "session_digest",
        JSONValue::object({{"summary", summary},
                           {"topics", JSONValue::Array{"contract"}},
                           {"entities", JSONValue::Array{}},
                           {"relations", JSONValue::Array{}},
                           {"followups", JSONValue::Array{JSONValue::object(
                                             {{"kind", "commitment"},
                                              {"text", "send the signed contract by Friday"},
                                              {"owner", "me"},
                                              {"counterpart", "Mira"},
                                              {"due_hint", nullptr}})}},
                           {"salience", "high"}}));
  }
  RunReport drain() {
    JobPasses passes;
    passes.digester = std::make_shared<LockedDigestPass>(
        *file, std::make_shared<RouterClient>(rig.router),
        PromptLibrary{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"}, config,
        PeriodCalendar("Europe/Berlin"), chrome, rules, neighbours, locks);
    JobRunner runner(*file, std::make_shared<RouterClient>(rig.router),
                     PromptLibrary{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"}, config,
                     PeriodCalendar("Europe/Berlin"), passes);
    return runner.drain(kNow, 10);
  }
};

TEST(LockedDigestPass, DigestsASessionJobUnderItsLock) {
  DigestPassFixture f;
  f.reply("Mira asked for the signed contract [snap:" + std::to_string(f.snapshotID) +
          "] [snap:999].");
  const RunReport report = f.drain();
  EXPECT_TRUE(report.errors.empty()) << report.errors.front();
  EXPECT_EQ(report.jobsCompleted, 1);
  EXPECT_EQ(report.digestsWritten, 1);
  EXPECT_EQ(report.citationsStripped, 1);
  EXPECT_GE(report.factsWritten, 1);
  EXPECT_EQ(report.labelsWritten, 2);
  EXPECT_EQ(f.neighbours.heldWhileDigesting, std::vector<bool>{true});
  EXPECT_FALSE(f.locks.isHeld(f.sessionID));
  EXPECT_EQ(store::session(*f.file, f.sessionID)->digestState, store::DigestState::done);

  // The follow-up passed the follow-ups area's admission (a mail window) and its dating:
  // "by Friday" from Monday 2024-06-10 is the end of Friday 2024-06-14 in Berlin.
  EXPECT_EQ(report.followupsInserted, 1);
  const std::vector<store::FollowupRow> rows =
      store::followups(*f.file, store::FollowupStatus::open, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dueAt, std::optional<int64_t>(1718402399000));
  EXPECT_EQ(rows[0].duePrecision, std::optional<std::string>("day"));
}

TEST(LockedDigestPass, AFailedDigestFreesTheLock) {
  DigestPassFixture f;
  f.reply("   ");
  const RunReport report = f.drain();
  EXPECT_EQ(report.digestsWritten, 0);
  EXPECT_EQ(report.jobsRetried, 1);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_NE(report.errors[0].find("empty"), std::string::npos) << report.errors[0];
  EXPECT_FALSE(f.locks.isHeld(f.sessionID));
}

TEST(LockedDigestPass, WaitsForTheLiveReadOfTheSameSession) {
  DigestPassFixture f;
  f.reply("Mira asked for the signed contract.");
  f.locks.acquire(f.sessionID);  // a live read of the session is running
  RunReport report;
  std::thread drain([&] { report = f.drain(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(f.rig.chats().empty());
  f.locks.release(f.sessionID);
  drain.join();
  EXPECT_EQ(report.digestsWritten, 1);
  EXPECT_EQ(f.rig.chats().size(), 1u);
}

}  // namespace
}  // namespace tavrel::memory
