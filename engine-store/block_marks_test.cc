// Block marks on a real store: incremental marks, the runs view, out-of-order rebuilds,
// snapshots without a window key, and the run conditions.
#include "engine-store/block_marks.h"

#include <gtest/gtest.h>

#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

struct Store {
  TempDir dir;
  std::unique_ptr<EngineStore> store = std::make_unique<EngineStore>(
      EngineStoreLayout::singleFile(dir / "engine.db"),
      std::make_shared<TestClock>(1750000000, "Europe/Berlin"), "", EngineStoreOptions());

  void snapshot(const char* id, std::optional<double> t, const char* win,
                std::vector<const char*> blocks) {
    store->write([&](const EngineWriter& w) {
      w.execute("INSERT INTO snapshots(id, t_start, win_key) VALUES(?, ?, ?)",
                {MaskedText::trusted(id), StoreValue::doubleOrNull(t),
                 win ? StoreValue(MaskedText::trusted(win)) : StoreValue()});
      int pos = 0;
      for (const char* b : blocks) {
        w.execute("INSERT INTO snapshot_blocks(snapshot_id, pos, block_id) VALUES(?, ?, ?)",
                  {MaskedText::trusted(id), pos++, MaskedText::trusted(b)});
      }
      BlockMarks::onInsert(w, MaskedText::trusted(id));
    });
  }
  std::vector<std::string> rows(const char* sql) {
    return store->read([&](const EngineReader& r) {
      std::vector<std::string> out;
      r.forEachRow(StoreSQL::trusted(sql), {}, [&](const StoreRow& row) {
        std::string line;
        for (const StoreCell& c : row.cells) {
          if (!line.empty()) line += " ";
          if (c.textValue()) line += c.textValue()->string();
          else if (c.doubleValue()) line += std::to_string(static_cast<int>(*c.doubleValue()));
          else if (c.intValue()) line += std::to_string(*c.intValue());
          else line += "-";
        }
        out.push_back(line);
      });
      return out;
    });
  }
};

TEST(BlockMarks, MarksRunsAndRebuilds) {
  Store s;
  s.snapshot("A", 10, "w", {"x", "y"});
  s.snapshot("B", 20, "w", {"y", "z"});
  s.snapshot("C", 30, "w", {"x"});
  const char* marks =
      "SELECT snapshot_id, block_id, enter FROM block_marks ORDER BY t, snapshot_id, enter DESC, "
      "block_id";
  std::vector<std::string> expected = {"A x 1", "A y 1", "B z 1", "B x 0",
                                       "C x 1", "C y 0", "C z 0"};
  EXPECT_EQ(s.rows(marks), expected);
  EXPECT_EQ(s.rows("SELECT block_id, start_id, end_id FROM block_runs ORDER BY block_id, start_t"),
            (std::vector<std::string>{"x A B", "x C -", "y A C", "z B C"}));
  // The snapshots of each run, through the run condition.
  EXPECT_EQ(s.rows(("SELECT r.block_id, s.id FROM block_runs r JOIN snapshots s ON " +
                    BlockMarks::inRun().text() + " ORDER BY r.block_id, s.t_start")
                       .c_str()),
            (std::vector<std::string>{"x A", "x C", "y A", "y B", "z B"}));

  // Out of order: the whole window is recomputed.
  s.snapshot("A2", 15, "w", {"x", "y", "z"});
  EXPECT_EQ(s.rows(marks), (std::vector<std::string>{"A x 1", "A y 1", "A2 z 1", "B x 0",
                                                     "C x 1", "C y 0", "C z 0"}));
  // The same start time is ordered by id; no window key is marked under ''.
  s.snapshot("D1", 40, nullptr, {"q"});
  s.snapshot("D0", 40, nullptr, {"q", "r"});
  EXPECT_EQ(s.rows("SELECT snapshot_id, block_id, enter, win_key FROM block_marks WHERE "
                   "win_key='' ORDER BY snapshot_id, block_id"),
            (std::vector<std::string>{"D0 q 1 ", "D0 r 1 ", "D1 r 0 "}));
  s.store->read([&](const EngineReader& r) {
    std::optional<StoreRow> run =
        r.fetchOne("SELECT * FROM block_runs WHERE block_id='r' AND win_key=''");
    ASSERT_TRUE(run);
    std::vector<StoreRow> in = r.fetchAll(StoreSQL("SELECT id FROM snapshots s WHERE ") +
                                              BlockMarks::inRunArgs(),
                                          BlockMarks::runArgs(*run));
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].string("id"), "D0");
  });
  // A rebuild after snapshots are erased drops their marks.
  s.store->write([&](const EngineWriter& w) {
    w.execute("DELETE FROM snapshots WHERE id IN ('B', 'A2')");
    BlockMarks::rebuildAll(w);
  });
  EXPECT_EQ(s.rows("SELECT snapshot_id, block_id, enter FROM block_marks WHERE win_key='w' ORDER "
                   "BY t, enter DESC, block_id"),
            (std::vector<std::string>{"A x 1", "A y 1", "C y 0"}));
}

}  // namespace
}  // namespace tavrel::engine
