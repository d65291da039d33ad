// Replay copies: the clamp at a moment, moves that never go back, the scratch tables, the
// signal times, and saving the scratch without ever destroying what a path named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "engine-store/engine_store_test_support.h"
#include "platform/files.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

std::string liveFolder(const TempDir& dir) {
  const std::string folder = dir / "e";
  auto clock = std::make_shared<TestClock>(0, "Europe/Berlin");
  clock->set(testing::localTime(*clock, 2026, 3, 10, 12, 0));
  EngineStore store(EngineStoreLayout::split(folder), clock, "", {});
  store.write([](const EngineWriter& w) {
    w.execute(
        "INSERT INTO obligations(id, key, state, opened_t, closed_t, closed_by) "
        "VALUES(1, 'o1', 'done', 10, 50, 'me')");
    w.execute(
        "INSERT INTO observations(id, t, verb, source) VALUES(1, 10, 'said', 'agent_session'), "
        "(2, 20, 'x', 'y'), (3, 30, 'x', 'y'), (4, 25, 'x', 'y'), (5, 40, 'x', 'y')");
    w.execute("INSERT INTO tasks(id, key, name, t_created) VALUES(5, 'live', 'live task', 15)");
    w.execute("INSERT INTO spans(id, t_start, t_end, dwell) VALUES(1, 10, 100, 90)");
    w.execute("INSERT INTO zuzud_inbox(id, t, kind, state) VALUES(1, 12, 'signal', 'done')");
    w.metaSet("zuzud_hw", "7");
    w.metaSet("other", "kept");
  });
  store.close();
  return folder;
}

TEST(Replay, ClampsMovesAndScratch) {
  TempDir dir;
  const std::string folder = liveFolder(dir);
  auto clock = std::make_shared<TestClock>(0, "Europe/Berlin");
  clock->set(testing::localTime(*clock, 2026, 3, 10, 12, 0));
  auto replay = EngineStore::openReplay(folder, clock);
  EXPECT_TRUE(replay->isReplay());
  EXPECT_EQ(replay->replayTaskIDBase(), 10000000);
  EXPECT_FALSE(replay->replayClamp());
  replay->read([](const EngineReader& r) {
    EXPECT_FALSE(r.fetchOne("SELECT * FROM obligations"));
    auto base = r.fetchAll("SELECT id, key FROM tasks");
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].int_("id"), 9999999);
    EXPECT_EQ(base[0].string("key"), "replay:base");
    EXPECT_FALSE(r.fetchOne("SELECT 1 FROM meta WHERE key='zuzud_hw'"));
    EXPECT_TRUE(r.fetchOne("SELECT 1 FROM meta WHERE key='other'"));
  });
  EngineReplayClamp at27 = replay->replayMoment(27);
  EXPECT_EQ(at27.ids["observations"], 2);
  replay->read([](const EngineReader& r) {
    auto o = r.fetchOne("SELECT state, closed_t, closed_by FROM obligations");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->string("state"), "open");
    EXPECT_TRUE(o->isNull("closed_t"));
    EXPECT_TRUE(o->isNull("closed_by"));
    auto span = r.fetchOne("SELECT t_end, dwell FROM spans");
    EXPECT_EQ(span->number("t_end"), 27);
    EXPECT_EQ(span->number("dwell"), 17);
    EXPECT_EQ(r.fetchOne("SELECT state FROM zuzud_inbox")->string("state"), "pending");
    EXPECT_TRUE(r.fetchOne("SELECT 1 FROM tasks WHERE key='live'"));
  });
  EXPECT_EQ(replay->replayMoment(27).moment, 27);
  EXPECT_THROW(replay->replayMoment(20), EngineStoreError);
  EXPECT_EQ(replay->replayMoment(30).ids["observations"], 4);
  // Writes land in the scratch tables.
  replay->write([](const EngineWriter& w) {
    w.execute("INSERT INTO tasks(key, name) VALUES('new', 'from the replay')");
    EXPECT_EQ(w.lastInsertedRowID(), 10000000);
  });
  EXPECT_EQ(replay->replaySignalTimes(10, 40), (std::vector<double>{12}));

  // Saving: a new file, then an existing one replaced; paths that name something else are
  // refused and leave it as it was.
  const std::string scratch = dir / "scratch-2026-03-10.db";
  std::ofstream(scratch) << "previous scratch";
  replay->saveReplayScratch(scratch);
  {
    platform::DatabaseConfiguration c;
    c.readonly = true;
    platform::Database saved(scratch, c);
    EXPECT_EQ(saved.fetchInt64("SELECT COUNT(*) FROM tasks"), 1);
    EXPECT_EQ(saved.fetchString("SELECT name FROM tasks"), "from the replay");
  }
  ::symlink(scratch.c_str(), (dir / "link.db").c_str());
  ::mkdir((dir / "folder.db").c_str(), 0700);
  for (const std::string& bad :
       {folder + "/memory.db", folder + "/raw/new.db", dir / "link.db", dir / "folder.db"}) {
    EXPECT_THROW(replay->saveReplayScratch(bad), EngineStoreError) << bad;
  }
  EXPECT_TRUE(platform::isDirectory(dir / "folder.db"));
  EXPECT_FALSE(platform::fileExists(folder + "/raw/new.db"));
  platform::DatabaseConfiguration c;
  c.readonly = true;
  EXPECT_TRUE(platform::Database(folder + "/memory.db", c).tableExists("obligations"));
  replay->close();
}

TEST(Replay, OnlyReplayStores) {
  TempDir dir;
  auto clock = std::make_shared<TestClock>(1.7e9, "Europe/Berlin");
  EngineStore store(EngineStoreLayout::split(dir / "e"), clock, "", {});
  EXPECT_THROW(store.replayMoment(1), EngineStoreError);
  EXPECT_THROW(store.saveReplayScratch(dir / "x.db"), EngineStoreError);
  EXPECT_FALSE(store.isReplay());
  store.close();
}

}  // namespace
}  // namespace tavrel::engine
