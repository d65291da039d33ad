#include "sessions/session_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::sessions {
namespace {

using store::SnapshotSource;
using store::memtest::exec;
using store::memtest::FileStore;
using store::memtest::scalar;

constexpr int64_t kGap = 300'000;
constexpr int64_t kResume = 120'000;
constexpr int64_t kT0 = 1'760'000'000'000;

DedupConfig config(double threshold = 0.5) {
  return DedupConfig(threshold, kGap, kResume, 3, 4000);
}

IngestInput browser(int64_t at, std::string url, std::string text, std::string title = "Page") {
  IngestInput in;
  in.capturedAt = at;
  in.appBundleID = "com.apple.Safari";
  in.appName = "Safari";
  in.windowTitle = std::move(title);
  in.url = std::move(url);
  in.domain = "example.com";
  in.text = std::move(text);
  return in;
}

IngestInput terminal(int64_t at, std::string title, std::string text) {
  IngestInput in;
  in.capturedAt = at;
  in.appBundleID = "com.apple.Terminal";
  in.appName = "Terminal";
  in.windowTitle = std::move(title);
  in.text = std::move(text);
  return in;
}

const std::string kArticle =
    "The quick brown fox jumps over the lazy dog while the farmer watches from the porch and "
    "the cat sleeps in the warm afternoon sun beside the old red barn";

void expectOutcome(const IngestOutcome& got, const IngestOutcome& want) {
  EXPECT_EQ(got, want) << "got " << describe(got) << ", want " << describe(want);
}

std::optional<store::SessionRecord> sessionRow(store::TavrelStore& s, int64_t id) {
  return store::session(s, id);
}

class SessionEngineTest : public ::testing::Test {
 protected:
  FileStore store_;
};

TEST_F(SessionEngineTest, BlankTextIsSkippedBeforeAnythingElse) {
  // An open session in the store would be recovered by any other ingest.
  store::SessionRecord open;
  open.startedAt = kT0;
  open.appBundleID = "com.apple.Safari";
  open.key = "com.apple.Safari|example.com";
  store::openSession(*store_, open);
  SessionEngine engine(*store_, config());
  for (const char* blank : {"", " \n\t ", "\u2003\u2028", " \u0301"}) {
    expectOutcome(engine.ingest(browser(kT0, "https://example.com", blank)),
                  IngestOutcome::skipped("empty text"));
  }
  EXPECT_EQ(engine.state(), SessionEngine::State{});
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM snapshots"), 0);
}

TEST_F(SessionEngineTest, RepeatGrowthNearRepeatAndNewMoment) {
  SessionEngine engine(*store_, config(0.5));
  const auto first = engine.ingest(browser(kT0, "https://example.com/a", kArticle));
  ASSERT_EQ(first.kind, IngestOutcome::Kind::inserted);
  EXPECT_TRUE(first.openedNewSession);
  const int64_t snap = first.snapshotID;
  const int64_t session = first.sessionID;

  // Exact repeat: only the time moves, no text written.
  expectOutcome(engine.ingest(browser(kT0 + 5'000, "https://example.com/a", kArticle)),
                IngestOutcome::extended(snap, session, 1, false));
  auto row = store::snapshot(*store_, snap);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->lastSeenAt, kT0 + 5'000);
  EXPECT_EQ(row->durationMs, 5'000);
  EXPECT_EQ(row->revision, 1);

  // Growth: typed on at the end, whatever the similarity.
  expectOutcome(engine.ingest(browser(kT0 + 6'000, "https://example.com/a", kArticle + " x")),
                IngestOutcome::extended(snap, session, 2, true));
  expectOutcome(engine.ingest(browser(kT0 + 7'000, "https://example.com/a", kArticle + " xy")),
                IngestOutcome::extended(snap, session, 3, true));

  // Near repeat: one word changed among many, with masked kinds recorded.
  std::string edited = kArticle + " xy";
  edited.replace(edited.find("lazy"), 4, "sleepy");
  IngestInput near = browser(kT0 + 8'000, "https://example.com/a", edited);
  near.maskedKinds = {privacy::MaskKind::phone, privacy::MaskKind::email};
  expectOutcome(engine.ingest(near), IngestOutcome::extended(snap, session, 4, true));
  row = store::snapshot(*store_, snap);
  EXPECT_EQ(row->text, edited);
  EXPECT_EQ(row->textHash, store::TextHash::sha256(edited));
  EXPECT_EQ(row->maskedKinds, std::optional<std::string>(R"(["email","phone"])"));
  EXPECT_EQ(row->capturedAt, kT0);  // an extension keeps the capture time
  EXPECT_EQ(row->lastSeenAt, kT0 + 8'000);

  // A different text in the same window: a new moment in the same session.
  const auto other = engine.ingest(
      browser(kT0 + 9'000, "https://example.com/a", "Completely different words on this page now"));
  ASSERT_EQ(other.kind, IngestOutcome::Kind::inserted);
  EXPECT_EQ(other.sessionID, session);
  EXPECT_FALSE(other.openedNewSession);
  EXPECT_NE(other.snapshotID, snap);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM sessions"), 1);
}

TEST_F(SessionEngineTest, SameTextFromAnotherSourceIsANewMoment) {
  SessionEngine engine(*store_, config(0.0));
  auto baseline = [](int64_t at) {
    IngestInput in = browser(at, "https://example.com/a", kArticle);
    in.windowTitle.reset();
    return in;
  };
  const auto first = engine.ingest(baseline(kT0));
  struct Change {
    const char* what;
    std::function<void(IngestInput&)> apply;
  };
  const Change changes[] = {
      {"window title", [](IngestInput& in) { in.windowTitle = "Title two"; }},
      {"empty title instead of none", [](IngestInput& in) { in.windowTitle = ""; }},
      {"focused element",
       [](IngestInput& in) {
         in.focused = FocusedInfo{"AXTextArea", {}, {}, "/0/1", {}};
       }},
      {"selected text",
       [](IngestInput& in) {
         in.focused = FocusedInfo{"AXTextArea", {}, {}, "/0/1", "fox"};
       }},
  };
  int64_t at = kT0;
  for (const Change& change : changes) {
    IngestInput in = baseline(at += 1'000);
    change.apply(in);
    const auto got = engine.ingest(in);
    EXPECT_EQ(got.kind, IngestOutcome::Kind::inserted) << change.what << ": " << describe(got);
    EXPECT_EQ(got.sessionID, first.sessionID) << change.what;
    EXPECT_FALSE(got.openedNewSession) << change.what;
    EXPECT_EQ(engine.ingest(baseline(at += 1'000)).kind, IngestOutcome::Kind::inserted);
  }
}

TEST_F(SessionEngineTest, ReturnWithinTheResumeWindowReopensTheLeftSession) {
  SessionEngine engine(*store_, config());
  const auto a = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  const auto b = engine.ingest(browser(kT0 + 10'000, "https://b.example/x", "Other page text"));
  EXPECT_TRUE(b.openedNewSession);
  EXPECT_EQ(sessionRow(*store_, a.sessionID)->endedAt, std::optional<int64_t>(kT0));

  // Back to A showing what it showed: the left row is extended in A's session.
  expectOutcome(engine.ingest(browser(kT0 + 20'000, "https://a.example/doc", kArticle)),
                IngestOutcome::extended(a.snapshotID, a.sessionID, 1, false));
  EXPECT_EQ(sessionRow(*store_, a.sessionID)->endedAt, std::nullopt);
  EXPECT_EQ(sessionRow(*store_, b.sessionID)->endedAt, std::optional<int64_t>(kT0 + 10'000));
  EXPECT_EQ(engine.currentSessionID(), a.sessionID);

  // Away to B and back to A with other text: a new row in A's session.
  engine.ingest(browser(kT0 + 30'000, "https://b.example/x", "Other page text"));
  const auto back = engine.ingest(browser(kT0 + 40'000, "https://a.example/doc", "New words"));
  EXPECT_EQ(back.kind, IngestOutcome::Kind::inserted);
  EXPECT_EQ(back.sessionID, a.sessionID);
  EXPECT_FALSE(back.openedNewSession);

  // Away for longer than the resume window: a new session.
  engine.ingest(browser(kT0 + 50'000, "https://b.example/x", "Other page text"));
  const auto late =
      engine.ingest(browser(kT0 + 50'000 + kResume + 1, "https://a.example/doc", "New words"));
  EXPECT_TRUE(late.openedNewSession);
  EXPECT_NE(late.sessionID, a.sessionID);
}

TEST_F(SessionEngineTest, DigestedSessionsAreNotReopened) {
  SessionEngine engine(*store_, config());
  const auto a = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  engine.ingest(browser(kT0 + 1'000, "https://b.example/x", "Other page text"));
  store::setSessionDigest(*store_, a.sessionID, "{}", store::DigestState::done);
  const auto back = engine.ingest(browser(kT0 + 2'000, "https://a.example/doc", kArticle));
  EXPECT_TRUE(back.openedNewSession);
  EXPECT_EQ(sessionRow(*store_, a.sessionID)->endedAt, std::optional<int64_t>(kT0));
  EXPECT_FALSE(engine.state().leftByKeyChange.count("com.apple.Safari|a.example/doc"));
}

TEST_F(SessionEngineTest, PauseLongerThanTheGapStartsANewSession) {
  SessionEngine engine(*store_, config());
  const auto a = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  engine.ingest(browser(kT0 + 4'000, "https://a.example/doc", kArticle));
  const auto later =
      engine.ingest(browser(kT0 + 4'000 + kGap + 1, "https://a.example/doc", kArticle));
  EXPECT_TRUE(later.openedNewSession);
  EXPECT_EQ(sessionRow(*store_, a.sessionID)->endedAt, std::optional<int64_t>(kT0 + 4'000));
  EXPECT_TRUE(engine.state().leftByKeyChange.empty());
  // A moment on screen for a while ends later than its capture.
  IngestInput lasting = browser(kT0 + 4'000 + kGap + 2, "https://a.example/doc", kArticle);
  lasting.durationMs = 60'000;
  engine.ingest(lasting);
  EXPECT_EQ(store::snapshot(*store_, later.snapshotID)->lastSeenAt,
            kT0 + 4'000 + kGap + 2 + 60'000);
}

TEST_F(SessionEngineTest, IdleTerminalTitleStaysInTheCommandsSession) {
  SessionEngine engine(*store_, config());
  const auto run = engine.ingest(terminal(kT0, "make test \u2014 make", "$ make test\nok"));
  for (const char* idle : {"zsh", "~/src/tavrel", "me@laptop"}) {
    const auto got = engine.ingest(terminal(kT0 + 1'000, idle, "$ make test\nok\n$"));
    EXPECT_EQ(got.sessionID, run.sessionID) << idle;
  }
  // With an address the rule does not apply.
  IngestInput withURL = terminal(kT0 + 2'000, "zsh", "$ open page");
  withURL.url = "https://example.com";
  EXPECT_TRUE(engine.ingest(withURL).openedNewSession);
}

TEST_F(SessionEngineTest, OtherSourcesNeverResumeAndEndLiveness) {
  SessionEngine engine(*store_, config());
  // A moment from a call in between: the departure from A is not kept.
  const auto a = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  IngestInput call = browser(kT0 + 1'000, "https://b.example/x", "call words");
  call.source = SnapshotSource::call;
  engine.ingest(call);
  EXPECT_TRUE(engine.state().leftByKeyChange.empty());
  EXPECT_TRUE(
      engine.ingest(browser(kT0 + 2'000, "https://a.example/doc", kArticle)).openedNewSession);

  // An imported moment in the live session makes it not live: leaving it is not remembered.
  const auto c = engine.ingest(browser(kT0 + 3'000, "https://c.example/", "page c"));
  IngestInput imported = browser(kT0 + 4'000, "https://c.example/", "imported c");
  imported.source = SnapshotSource::imported;
  EXPECT_EQ(engine.ingest(imported).sessionID, c.sessionID);
  EXPECT_FALSE(engine.state().current->live);
  engine.ingest(browser(kT0 + 5'000, "https://d.example/", "page d"));
  EXPECT_TRUE(engine.ingest(browser(kT0 + 6'000, "https://c.example/", "page c")).openedNewSession);
  (void)a;
}

TEST_F(SessionEngineTest, AgentKindIsKept) {
  SessionEngine engine(*store_, config(2.0));
  const auto s = engine.ingest(terminal(kT0, "vim notes.txt", "plain notes"));
  EXPECT_EQ(sessionRow(*store_, s.sessionID)->kind, store::SessionKind::screen);
  engine.ingest(terminal(kT0 + 1'000, "vim notes.txt", "thinking\nesc to interrupt"));
  EXPECT_EQ(sessionRow(*store_, s.sessionID)->kind, store::SessionKind::agent);
  engine.ingest(terminal(kT0 + 2'000, "vim notes.txt", "plain notes again"));
  EXPECT_EQ(sessionRow(*store_, s.sessionID)->kind, store::SessionKind::agent);
  EXPECT_EQ(engine.state().current->kind, store::SessionKind::agent);
  // A new session that starts as agent work is stored so from the start.
  const auto spinner = engine.ingest(terminal(kT0 + 3'000, "\u2733 refactor", "working"));
  EXPECT_TRUE(spinner.openedNewSession);
  EXPECT_EQ(sessionRow(*store_, spinner.sessionID)->kind, store::SessionKind::agent);
}

TEST_F(SessionEngineTest, EditedOrErasedRowsAreNeverExtended) {
  SessionEngine engine(*store_, config());
  const auto first = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  exec(*store_, "UPDATE snapshots SET edited_at = ? WHERE id = ?", {kT0 + 1, first.snapshotID});
  const auto repeat = engine.ingest(browser(kT0 + 1'000, "https://a.example/doc", kArticle));
  EXPECT_EQ(repeat.kind, IngestOutcome::Kind::inserted);
  EXPECT_EQ(repeat.sessionID, first.sessionID);
  EXPECT_EQ(store::snapshot(*store_, first.snapshotID)->lastSeenAt, kT0);

  exec(*store_, "DELETE FROM snapshots WHERE id = ?", {repeat.snapshotID});
  const auto grown =
      engine.ingest(browser(kT0 + 2'000, "https://a.example/doc", kArticle + " more"));
  EXPECT_EQ(grown.kind, IngestOutcome::Kind::inserted);
  EXPECT_EQ(grown.sessionID, first.sessionID);
  // The new row is the last moment now and grows in place.
  expectOutcome(engine.ingest(browser(kT0 + 3'000, "https://a.example/doc", kArticle + " more!")),
                IngestOutcome::extended(grown.snapshotID, first.sessionID, 2, true));
}

TEST(SessionEngineRestartTest, RecoveryContinuesTheOpenSessionOfAnEarlierRun) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavrel-sessions-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "tavrel.sqlite").string();
  IngestOutcome first;
  {
    auto store = store::TavrelStore::open(path);
    SessionEngine engine(*store, config());
    engine.ingest(browser(kT0, "https://old.example/", "an older session"));
    first = engine.ingest(browser(kT0 + 1'000, "https://a.example/doc", kArticle));
    store->close();
  }
  {
    auto store = store::TavrelStore::open(path);
    SessionEngine engine(*store, config());
    EXPECT_EQ(engine.currentSessionID(), first.sessionID);
    expectOutcome(engine.ingest(browser(kT0 + 60'000, "https://a.example/doc", kArticle)),
                  IngestOutcome::extended(first.snapshotID, first.sessionID, 1, false));
    EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL"), 1);
    EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM sessions"), 2);
    // A recovered session is not live: leaving it is not remembered.
    engine.ingest(browser(kT0 + 61'000, "https://b.example/", "b"));
    EXPECT_TRUE(engine.state().leftByKeyChange.empty());
    store->close();
  }
  store::TavrelStore::drainRetiredConnections(5, dir.string());
  std::filesystem::remove_all(dir);
}

TEST_F(SessionEngineTest, CloseOpenSessions) {
  store::SessionRecord foreign;
  foreign.startedAt = kT0 + 500;
  foreign.appBundleID = "com.other";
  foreign.key = "com.other|x";
  SessionEngine engine(*store_, config());
  engine.currentSessionID();  // recovered: nothing open yet
  const int64_t other = store::openSession(*store_, foreign);
  const auto mine = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  engine.ingest(browser(kT0 + 2'000, "https://a.example/doc", kArticle));

  engine.closeOpenSessions(kT0 + 1'000, "quit", /*ownedOnly=*/true);
  EXPECT_EQ(sessionRow(*store_, mine.sessionID)->endedAt, std::optional<int64_t>(kT0 + 1'000));
  EXPECT_EQ(sessionRow(*store_, other)->endedAt, std::nullopt);
  EXPECT_EQ(engine.currentSessionID(), std::nullopt);

  // Every open session: the one without moments ends at `at`, never before its start.
  engine.closeOpenSessions(kT0 + 100, "sleep", /*ownedOnly=*/false);
  EXPECT_EQ(sessionRow(*store_, other)->endedAt, std::optional<int64_t>(kT0 + 500));
}

// The store steps of one ingest commit together: with the last statement made to fail, the
// file dumps as before and the engine remembers what it did before.
TEST_F(SessionEngineTest, AFailingIngestChangesNeitherTheFileNorTheEngine) {
  const std::string failInsert =
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.snapshots "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END";
  const std::string failTextUpdate =
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF text ON main.snapshots "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END";
  SessionEngine engine(*store_, config());
  const auto a = engine.ingest(browser(kT0, "https://a.example/doc", kArticle));
  engine.ingest(browser(kT0 + 1'000, "https://b.example/x", "Other page text"));

  struct Case {
    const char* what;
    std::string trigger;
    IngestInput input;
  };
  const Case cases[] = {
      // close b, reopen a, insert the new row into a
      {"resume", failInsert, browser(kT0 + 2'000, "https://a.example/doc", "New words")},
      // close b, open a session, insert its first row
      {"open", failInsert, browser(kT0 + 2'000, "https://c.example/", "page c")},
      // replace b's grown text
      {"replace", failTextUpdate,
       browser(kT0 + 2'000, "https://b.example/x", "Other page text and more")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SessionEngine::State before = engine.state();
    store_.expectAtomic(c.trigger, [&] { engine.ingest(c.input); });
    EXPECT_EQ(engine.state(), before);
  }
  // Without the trigger the same ingest does what it would have done.
  const auto resumed = engine.ingest(cases[0].input);
  EXPECT_EQ(resumed.sessionID, a.sessionID);
  EXPECT_FALSE(resumed.openedNewSession);

  // Marking a terminal session as agent work and growing its text fail together.
  const auto shell = engine.ingest(terminal(kT0 + 3'000, "vim notes.txt", "notes"));
  const SessionEngine::State before = engine.state();
  store_.expectAtomic(failTextUpdate, [&] {
    engine.ingest(terminal(kT0 + 4'000, "vim notes.txt", "notes\nesc to interrupt"));
  });
  EXPECT_EQ(engine.state(), before);
  EXPECT_EQ(sessionRow(*store_, shell.sessionID)->kind, store::SessionKind::screen);
}

TEST_F(SessionEngineTest, ManagerForwardsToItsEngine) {
  SessionManager manager(*store_, config());
  const auto got = manager.ingest(browser(kT0, "https://a.example/doc", kArticle));
  EXPECT_EQ(manager.currentSessionID(), got.sessionID);
  ASSERT_EQ(manager.recentActivity(10, 5, 9, kT0).size(), 1u);
  ASSERT_EQ(manager.workingMemory(1, kT0).size(), 1u);
  manager.closeOpenSessions(kT0, "quit", true);
  EXPECT_EQ(manager.currentSessionID(), std::nullopt);
}

TEST_F(SessionEngineTest, ManagerRunsOneOperationAtATime) {
  SessionManager manager(*store_, config());
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        try {
          manager.ingest(browser(kT0 + i * 100 + t, "https://w" + std::to_string(t) + ".example/",
                                 "text " + std::to_string(i % 3)));
          if (i % 10 == 0) manager.workingMemory(1, kT0 + i * 100);
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Whatever the interleaving, the engine left exactly its current session open.
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL"), 1);
  EXPECT_EQ(scalar(*store_, "SELECT id FROM sessions WHERE ended_at IS NULL"),
            *manager.currentSessionID());
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM snapshots WHERE session_id IS NULL"), 0);
}

}  // namespace
}  // namespace tavrel::sessions
