// Forgetting on real files, as a person who forgets expects it: after each way of forgetting
// (erasing all memory, forgetting moments by a filter, deleting moments by id, editing a
// moment, forgetting an entity) a word written before is in no byte of the database file,
// its "-wal" or its "-shm", read raw and case aside. With the app's reader in another process
// holding a read open during the forget, the result says the compaction could not finish,
// and a later forget, or the next opening, completes it.
//
// The database is built by our migrations and store operations from 3,000 screens of the
// machine's own documentation, about half of them longer than 1,600 characters. None of
// these operations is a command of the programs, so they are driven through the store on
// the files; the reader is a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/byte_scan.h"
#include "platform/record_statements.h"
#include "store/entities/entities.h"
#include "store/cascades/entity_forgetting.h"
#include "store/entities/entity_mentions.h"
#include "store/entities/entity_pages.h"
#include "store/secure_forgetting.h"
#include "store/cascades/forgetting.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "store/cascades/erase.h"
#include "store/cascades/moment_edits.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/live_process.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;
using store::TavrelStore;

// The words written before the forget. An index segment may keep a word after the part it
// shares with the word before it (FTS5 writes only what differs), so each is looked for by
// its tail, which no other word of the corpus shares.
constexpr const char* kMomentWord = "Zqxmoment7731";  // in one moment's text and title
constexpr const char* kPageWord = "Zqxentity7731";    // in one entity's page
constexpr const char* kNameWord = "Zqxname7731";      // in that entity's name
constexpr const char* kMomentTail = "moment7731";
constexpr const char* kPageTail = "entity7731";
constexpr const char* kNameTail = "name7731";

constexpr int kMoments = 3000;
constexpr int64_t kStart = 1'765'000'000'000;

// Screens of real text: the machine's licence texts and its packages' copyright files, read
// in name order and cut in order into screenfuls of lengths that cycle from a line to a long
// scrolled page (five in eight over 1,600 characters).
std::vector<std::string> documentationScreens(size_t count) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec)) {
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  for (const auto& e : fs::directory_iterator("/usr/share/doc", ec)) {
    if (fs::is_regular_file(e.path() / "copyright", ec)) files.push_back(e.path() / "copyright");
  }
  std::sort(files.begin(), files.end());
  std::string pool;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    pool += text.substr(0, 100'000) + "\n";
    if (pool.size() > 8'000'000) break;
  }
  constexpr size_t kLengths[] = {240, 2400, 900, 1800, 5200, 420, 1650, 3100};
  std::vector<std::string> screens;
  size_t at = 0;
  for (size_t i = 0; screens.size() < count && pool.size() > 10'000; ++i) {
    const size_t n = kLengths[i % std::size(kLengths)];
    if (at + n > pool.size()) at = 0;
    screens.push_back(pool.substr(at, n));
    at += n;
  }
  return screens;
}

// The database every case starts from, built once: moments in sessions of 100, entities with
// pages of documentation text, and the words above in one moment and one entity.
struct Corpus {
  std::string path;
  int64_t moment = 0;     // the moment holding kMomentWord
  int64_t momentAt = 0;   // its capture time
  int64_t other = 0;      // a moment without any of the words
  int64_t entity = 0;     // the entity named with kNameWord, its page holding kPageWord
  std::string otherText;  // a screen without any of the words, for the edit
};

const Corpus& corpus() {
  static TempDir dir;
  static const Corpus built = [] {
    Corpus c;
    c.path = dir.file("corpus.sqlite");
    const std::vector<std::string> screens = documentationScreens(kMoments + 60);
    EXPECT_EQ(screens.size(), static_cast<size_t>(kMoments + 60)) << "too little documentation";
    auto s = TavrelStore::open(c.path);
    std::vector<int64_t> sessions;
    for (int i = 0; i < kMoments / 100; ++i) {
      store::SessionRecord session;
      session.startedAt = kStart + i * 3'000'000;
      session.appBundleID = i % 2 ? "com.apple.Terminal" : "org.mozilla.firefox";
      session.key = "session-" + std::to_string(i);
      sessions.push_back(store::openSession(*s, session));
    }
    std::vector<int64_t> ids;
    s->dbQueue().write([&](platform::Database& db) {
      for (int i = 0; i < kMoments; ++i) {
        const bool marked = i == kMoments / 2;
        store::SnapshotRecord::Init init;
        init.sessionID = sessions[static_cast<size_t>(i / 100)];
        init.capturedAt = kStart + i * 30'000;
        init.lastSeenAt = init.capturedAt + 20'000;
        init.appBundleID = i % 2 ? "com.apple.Terminal" : "org.mozilla.firefox";
        init.appName = i % 2 ? "Terminal" : "Firefox";
        init.windowTitle =
            (marked ? std::string(kMomentWord) + " notes" : "Copyright") + " — " + init.appName;
        init.text = marked ? screens[static_cast<size_t>(i)] + "\nthe launch code is " +
                                 kMomentWord + "\n" + screens[static_cast<size_t>(i + 1)]
                           : screens[static_cast<size_t>(i)];
        store::SnapshotRecord r = store::SnapshotRecord::make(std::move(init));
        platform::insertRecord(db, r);
        ids.push_back(*r.id);
      }
    });
    c.moment = ids[kMoments / 2];
    c.momentAt = kStart + (kMoments / 2) * 30'000;
    c.other = ids[10];
    c.otherText = screens[static_cast<size_t>(kMoments + 59)];

    // Entities with pages that cite moments; one named and paged with the words.
    for (int i = 0; i < 50; ++i) {
      store::EntityRecord e;
      e.type = i % 3 ? store::EntityType::project : store::EntityType::person;
      e.canonicalName = i == 0 ? std::string("Ana ") + kNameWord : "Entity " + std::to_string(i);
      e.aliasesJSON = "[]";
      e.confidence = 0.5;
      e.firstSeenAt = kStart;
      e.lastSeenAt = kStart;
      e.tier = store::EntityTier::candidate;
      const int64_t id = store::insertOrFindEntity(*s, e).id;
      const int64_t cited = ids[static_cast<size_t>(i * 50 + 7)];
      std::string page = screens[static_cast<size_t>(kMoments + i)].substr(0, 1200) +
                         " [snap:" + std::to_string(cited) + "]";
      if (i == 0) page = std::string("Ana keeps the ") + kPageWord + " launch plan. " + page;
      store::setEntityPage(*s, id, page, std::nullopt, kStart);
      store::EntityMentionRecord m;
      m.entityID = id;
      m.snapshotID = cited;
      m.surface = "x";
      store::addMention(*s, m, std::nullopt);
      if (i == 0) c.entity = id;
    }
    s->close();
    return c;
  }();
  return built;
}

// The files of the database that hold `tail`, ASCII case aside, each with the number of
// places: empty when no byte of any of them does.
std::string filesHolding(const std::string& path, const std::string& tail) {
  std::string lower = tail;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  std::string found;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!fs::exists(path + suffix)) continue;
    const std::string bytes = readFile(path + suffix);
    int n = 0;
    for (size_t at = platform::findASCIICaseless(bytes, lower); at != std::string::npos;
         at = platform::findASCIICaseless(bytes, lower, at + 1)) {
      ++n;
    }
    if (n > 0)
      found += std::string(*suffix ? suffix : "main file") + ": " + std::to_string(n) + " ";
  }
  return found;
}

// One way of forgetting, with the words it must take off the disk.
struct Forgetting {
  const char* name;
  std::function<store::CompactionOutcome(TavrelStore&, const Corpus&)> run;
  std::vector<const char*> tails;
  // How a compaction held up by a reader is completed in the reader case: by a later
  // forget, or by the next opening.
  bool completedByOpening;
};

const std::vector<Forgetting>& forgettings() {
  static const std::vector<Forgetting> all = {
      {"erase all memory",
       [](TavrelStore& s, const Corpus&) -> store::CompactionOutcome {
         const store::EraseCounts counts = store::eraseAllMemory(s, false);
         EXPECT_EQ(counts.snapshots, kMoments);
         return counts;
       },
       {kMomentTail, kPageTail, kNameTail},
       true},
      {"forget moments by a filter",
       [](TavrelStore& s, const Corpus& c) -> store::CompactionOutcome {
         const store::ForgottenMoments r =
             store::deleteSnapshots(s, c.momentAt, c.momentAt, std::nullopt, std::nullopt, true);
         EXPECT_EQ(r.deleted, 1);
         return r;
       },
       {kMomentTail},
       false},
      {"delete moments by id",
       [](TavrelStore& s, const Corpus& c) -> store::CompactionOutcome {
         const store::ForgottenMoments r =
             store::deleteSnapshots(s, std::vector<int64_t>{c.moment});
         EXPECT_EQ(r.deleted, 1);
         return r;
       },
       {kMomentTail},
       true},
      {"edit a moment",
       [](TavrelStore& s, const Corpus& c) -> store::CompactionOutcome {
         const store::EditedMoment r =
             store::editSnapshot(s, c.moment, c.otherText, "Notes — Terminal", std::nullopt, 5);
         EXPECT_TRUE(r.moment.has_value());
         return r;
       },
       {kMomentTail},
       false},
      {"forget an entity",
       [](TavrelStore& s, const Corpus& c) -> store::CompactionOutcome {
         const store::ForgottenEntity r = store::forgetEntity(s, c.entity, kStart);
         EXPECT_TRUE(r.deleted);
         return r;
       },
       // Its name stays, as the forgotten key that keeps it forgotten.
       {kPageTail},
       true},
  };
  return all;
}

// A copy of the corpus to forget in.
std::string copyOfCorpus(const TempDir& dir) {
  const std::string path = dir.file("tavrel.sqlite");
  fs::copy_file(corpus().path, path);
  for (const char* tail : {kMomentTail, kPageTail, kNameTail}) {
    EXPECT_NE(filesHolding(path, tail), "") << tail << " is not in the corpus to begin with";
  }
  return path;
}

TEST(ForgettingOnDisk, EachWayLeavesNoByteOfTheForgottenWords) {
  for (const Forgetting& f : forgettings()) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const std::string path = copyOfCorpus(dir);
    auto s = TavrelStore::open(path);
    const store::CompactionOutcome outcome = f.run(*s, corpus());
    EXPECT_FALSE(outcome.compactionFailed) << outcome.compactionError;
    // At once, with the store still open, and again once it is closed.
    for (const char* tail : f.tails) EXPECT_EQ(filesHolding(path, tail), "") << tail;
    s->close();
    for (const char* tail : f.tails) EXPECT_EQ(filesHolding(path, tail), "") << tail << " (closed)";
  }
}

class ForgettingWhileAppReads : public ::testing::TestWithParam<size_t> {};

TEST_P(ForgettingWhileAppReads, SaysTheCompactionWaitsAndALaterForgetOrOpeningCompletesIt) {
  const Forgetting& f = forgettings()[GetParam()];
  SCOPED_TRACE(f.name);
  TempDir dir;
  const std::string path = copyOfCorpus(dir);
  auto s = TavrelStore::open(path);

  auto reader = std::make_unique<LiveProcess>(
      std::vector<std::string>{built("tests/tavrel-test-read-holder"), path});
  ASSERT_TRUE(reader->waitForPrefix("reading ")) << reader->errorOutput();

  const store::CompactionOutcome outcome = f.run(*s, corpus());
  EXPECT_TRUE(outcome.compactionFailed);
  EXPECT_FALSE(outcome.compactionError.empty());
  // The reader still sees the state from before the forget, so its pages are still on disk.
  for (const char* tail : f.tails) EXPECT_NE(filesHolding(path, tail), "") << tail;

  if (f.completedByOpening) {
    // Closed while the reader reads, the store leaves the log as it is; the reader, read-only,
    // empties nothing when it ends.
    s->close();
    reader->write("\n");
    EXPECT_TRUE(reader->waitForPrefix("done"));
    EXPECT_EQ(reader->waitExit(), 0);
    for (const char* tail : f.tails) EXPECT_NE(filesHolding(path, tail), "") << tail;
    s = TavrelStore::open(path);
  } else {
    reader->write("\n");
    EXPECT_TRUE(reader->waitForPrefix("done"));
    EXPECT_EQ(reader->waitExit(), 0);
    const store::ForgottenMoments later = store::deleteSnapshots(*s, {corpus().other});
    EXPECT_FALSE(later.compactionFailed) << later.compactionError;
  }
  for (const char* tail : f.tails) EXPECT_EQ(filesHolding(path, tail), "") << tail;
  s->close();
  for (const char* tail : f.tails) EXPECT_EQ(filesHolding(path, tail), "") << tail << " (closed)";
}

INSTANTIATE_TEST_SUITE_P(EachWay, ForgettingWhileAppReads,
                         ::testing::Range<size_t>(0, forgettings().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* c = forgettings()[info.param].name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tavrel::e2e
