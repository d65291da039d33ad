// Work context rows on a migrated file: the attach rules, the per-item order, the trim and the
// promise source.
#include "store/work/work_context.h"

#include <gtest/gtest.h>

#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

class WorkContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = addSession(*store_);
    item_ = addItem(*store_, {.key = "manual:a"});
    other_ = addItem(*store_, {.key = "manual:b"});
    for (int i = 0; i < 4; ++i) snaps_.push_back(addSnapshot(*store_, session_, "moment"));
  }
  WorkContextRecord row(int64_t snapshot, double confidence, int64_t at,
                        const std::string& why = "seen", const std::string& kind = "page") {
    WorkContextRecord r;
    r.workItemID = item_;
    r.snapshotID = snapshot;
    r.kind = kind;
    r.why = why;
    r.rule = why + "-rule";
    r.confidence = confidence;
    r.addedAt = at;
    return r;
  }
  std::vector<int64_t> listed() {
    std::vector<int64_t> out;
    for (const WorkContextRecord& r : workContextForItem(*store_, item_, -1)) {
      out.push_back(r.snapshotID);
    }
    return out;
  }
  FileStore store_;
  int64_t session_ = 0, item_ = 0, other_ = 0;
  std::vector<int64_t> snaps_;
};

TEST_F(WorkContextTest, AttachingAgainRefreshesByConfidenceAndPin) {
  const int64_t id = attachWorkContext(*store_, row(snaps_[0], 0.5, 10, "first"));
  struct Step {
    double confidence;
    bool pinFirst;
    const char* kind;
    const char* why;        // expected after the attach
    double keptConfidence;  // expected after the attach
  } steps[] = {
      {0.5, false, "page", "first", 0.5},  // same confidence: words stay
      {0.3, false, "page", "first", 0.5},  // lower: words and confidence stay
      {0.8, false, "file", "again", 0.8},  // higher, unpinned: words replaced, kind stays
      {0.9, true, "page", "again", 0.9},   // higher but pinned: words stay, confidence rises
  };
  int64_t at = 10;
  for (const Step& s : steps) {
    if (s.pinFirst) pinWorkContext(*store_, id, true);
    at += 5;
    EXPECT_EQ(attachWorkContext(*store_, row(snaps_[0], s.confidence, at, "again", s.kind)), id);
    const WorkContextRecord stored = workContextForItem(*store_, item_, 1).at(0);
    EXPECT_EQ(stored.why, s.why);
    EXPECT_DOUBLE_EQ(stored.confidence, s.keptConfidence);
    EXPECT_EQ(stored.kind, "page");
    EXPECT_EQ(stored.addedAt, at);
  }
  EXPECT_EQ(exportWorkContext(*store_).size(), 1u);
}

TEST_F(WorkContextTest, OrderTrimAndPerSnapshotListing) {
  attachWorkContext(*store_, row(snaps_[0], 0.5, 10));
  attachWorkContext(*store_, row(snaps_[1], 0.5, 30));
  const int64_t pinned = attachWorkContext(*store_, row(snaps_[2], 0.5, 5));
  attachWorkContext(*store_, row(snaps_[3], 0.5, 30));  // ties snaps_[1]: higher id first
  pinWorkContext(*store_, pinned, true);
  WorkContextRecord elsewhere = row(snaps_[0], 0.5, 1);
  elsewhere.workItemID = other_;
  attachWorkContext(*store_, elsewhere);

  EXPECT_EQ(listed(), (std::vector<int64_t>{snaps_[2], snaps_[3], snaps_[1], snaps_[0]}));
  EXPECT_EQ(workContextForItem(*store_, item_, 2).size(), 2u);
  EXPECT_EQ(workContextForSnapshot(*store_, snaps_[0]).size(), 2u);

  EXPECT_EQ(trimWorkContext(*store_, item_, -1), 0);
  EXPECT_EQ(trimWorkContext(*store_, item_, 2), 2);  // the pinned row takes a place
  EXPECT_EQ(listed(), (std::vector<int64_t>{snaps_[2], snaps_[3]}));
  EXPECT_EQ(trimWorkContext(*store_, item_, 0), 1);  // pinned rows are never trimmed
  EXPECT_EQ(listed(), (std::vector<int64_t>{snaps_[2]}));
  EXPECT_EQ(workContextForItem(*store_, other_, -1).size(), 1u);

  detachWorkContext(*store_, pinned);
  detachWorkContext(*store_, 999);
  EXPECT_TRUE(listed().empty());
}

TEST_F(WorkContextTest, PromiseSourceKeepsPinnedWordsAndRaisesConfidence) {
  const int64_t id = attachWorkContext(*store_, row(snaps_[0], 0.4, 10, "the person's words"));
  pinWorkContext(*store_, id, true);
  store_->dbQueue().write(
      [&](platform::Database& db) { carryPromiseSource(db, item_, snaps_[0], 50); });
  store_->dbQueue().write(
      [&](platform::Database& db) { carryPromiseSource(db, item_, snaps_[1], 60); });
  const std::vector<WorkContextRecord> rows = exportWorkContext(*store_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].why, "the person's words");
  EXPECT_DOUBLE_EQ(rows[0].confidence, 1.0);
  EXPECT_EQ(rows[0].addedAt, 50);
  EXPECT_EQ(rows[1].why, "You promised this here.");
  EXPECT_EQ(rows[1].rule, "promise");
  EXPECT_EQ(rows[1].kind, "page");
}

TEST_F(WorkContextTest, AttachToAMissingSnapshotFailsAndStoresNothing) {
  EXPECT_THROW(attachWorkContext(*store_, row(9999, 0.5, 10)), platform::DatabaseError);
  EXPECT_TRUE(exportWorkContext(*store_).empty());
}

}  // namespace
}  // namespace tavrel::store
