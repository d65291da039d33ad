#include "ingest/capture/run_memo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/capture_test_support.h"

namespace tavrel::ingest {
namespace {

using engine::EngineStore;
using engine::EngineStoreLayout;
using engine::testing::TempDir;
using RawImport::Cursor;
using testing::writeFile;

// A run folder with every file but clicks.jsonl, and cursors that read each file whole.
struct RunFolder {
  TempDir dir;
  std::string folder = dir / "run1";
  RunFolder() {
    ::mkdir(folder.c_str(), 0700);
    for (const char* name : {"snapshots.jsonl", "blocks.jsonl", "signals.jsonl", "capture.jsonl"}) {
      writeFile(folder + "/" + name, std::string(name) + "\n");
    }
  }
  std::vector<Cursor> cursors() const {
    std::vector<Cursor> out;
    for (const char* name : {"snapshots.jsonl", "blocks.jsonl", "signals.jsonl", "capture.jsonl"}) {
      int64_t n = static_cast<int64_t>(std::string(name).size() + 1);
      out.push_back({"run1/" + std::string(name), n, 1, n, 0});
    }
    return out;
  }
};

TEST(ScreenRunMemoTest, RecordsOnlyCompleteRunsUnderItsLayout) {
  RunFolder run;
  ScreenRunMemo::Files files = ScreenRunMemo::files(run.folder);
  EXPECT_FALSE(files[2].has_value());  // clicks.jsonl is missing
  ASSERT_TRUE(files[0].has_value());

  ScreenRunMemo memo(true);
  memo.note(run.folder, files, run.cursors(), "k");  // no layout adopted yet: nothing
  EXPECT_FALSE(memo.check(run.folder, files, "k"));  // adopts "k"
  EXPECT_FALSE(memo.check(run.folder, files, "k"));  // adopted, nothing recorded yet

  struct Case {
    const char* name;
    std::function<void(std::vector<Cursor>&)> change;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"complete", [](std::vector<Cursor>&) {}, true},
      {"a cursor short of its size", [](std::vector<Cursor>& c) { c[1].offset -= 1; }, false},
      {"a cursor for the missing file",
       [](std::vector<Cursor>& c) {
         c.push_back({"run1/clicks.jsonl", 0, 0, 0, 0});
       },
       false},
      {"an existing file without cursor", [](std::vector<Cursor>& c) { c.pop_back(); }, false},
      {"a size other than the file's",
       [](std::vector<Cursor>& c) { c[0].size += 1, c[0].offset += 1; }, false},
      {"two cursors of one name", [](std::vector<Cursor>& c) { c.push_back(c[0]); }, false},
  };
  for (const Case& c : cases) {
    std::vector<Cursor> cursors = run.cursors();
    c.change(cursors);
    memo.note(run.folder, files, run.cursors(), "k");
    memo.note(run.folder, files, cursors, "k");
    EXPECT_EQ(memo.check(run.folder, files, "k"), c.recorded) << c.name;
  }

  memo.note(run.folder, files, run.cursors(), "k");
  memo.note(run.folder, files, {}, "other");  // another key: neither records nor removes
  EXPECT_TRUE(memo.check(run.folder, files, "k"));
  writeFile(run.folder + "/blocks.jsonl", "grown\ngrown\n");
  EXPECT_FALSE(memo.check(run.folder, ScreenRunMemo::files(run.folder), "k"));
  EXPECT_TRUE(memo.check(run.folder, files, "k"));
  memo.keepOnly({});
  EXPECT_FALSE(memo.check(run.folder, files, "k"));
  EXPECT_EQ(memo.skipped(), 3);
  EXPECT_EQ(memo.metadataStatCalls(), 5 * 12);
}

TEST(ScreenRunMemoTest, LayoutKeyFollowsMonthSchemasAndTombstones) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::split(dir / "e"), engine::testing::clockAt(2025, 6, 10), "k",
                    {});
  ScreenRunMemo memo(true);
  EXPECT_EQ(memo.layout(store), "2025-06:raw:");
  memo.begin(store);
  EXPECT_EQ(memo.layout(store), "2025-06:raw:0:0:0.0");

  RunFolder run;
  ScreenRunMemo::Files files = ScreenRunMemo::files(run.folder);
  std::string key = memo.layout(store);
  memo.check(run.folder, files, key);
  memo.note(run.folder, files, run.cursors(), key);
  EXPECT_TRUE(memo.check(run.folder, files, memo.layout(store)));

  store.forget("secret");
  memo.begin(store);
  key = memo.layout(store);
  EXPECT_EQ(key.rfind("2025-06:raw:1:1:", 0), 0u) << key;
  EXPECT_FALSE(memo.check(run.folder, files, key));  // the new key empties the memo
  EXPECT_FALSE(memo.check(run.folder, files, key));

  memo.invalidate();
  EXPECT_EQ(memo.layout(store), "2025-06:raw:");
}

}  // namespace
}  // namespace tavrel::ingest
