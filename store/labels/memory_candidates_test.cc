#include "store/labels/memory_candidates.h"

#include <gtest/gtest.h>

#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class MemoryCandidates : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  FactEvidenceRecord span(int64_t snap, const std::string& text, int64_t offset, int64_t length) {
    FactEvidenceRecord e;
    e.snapshotID = snap;
    e.textHash = TextHash::sha256(text);
    e.offset = offset;
    e.length = length;
    return e;
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST(ContainsPattern, EscapesLikeMetacharacters) {
  EXPECT_EQ(containsPattern("a%b_c\\d"), "%a\\%b\\_c\\\\d%");
  EXPECT_EQ(containsPattern("tea"), "%tea%");
}

TEST_F(MemoryCandidates, TextFromTheFirstReadableSpanElseTheKey) {
  int64_t changed = addSnapshot(*store_, std::nullopt, "old text");
  int64_t good = addSnapshot(*store_, std::nullopt, "Renew the passport soon");
  int64_t hot =
      insertFact(*store_, makeFact("renew passport", {}, FactState::hot, 5),
                 {span(changed, "other text", 0, 3), span(good, "Renew the passport soon", 0, 18)});
  int64_t keyOnly = insertFact(*store_, makeFact("passport photo", {}, FactState::warm, 4),
                               {span(changed, "other text", 0, 3)});
  insertFact(*store_, makeFact("passport cold", {}, FactState::cold, 6), {});
  int64_t snap = addSnapshot(*store_, addSession(*store_), "x");
  FollowupRecord f = makeFollowup("Find the PASSPORT", snap, 3);
  int64_t fu = stickFollowup(*store_, f).id;
  exec(*store_, "UPDATE followups SET seen_count = 7 WHERE id = ?", {fu});

  std::vector<MemoryCandidate> got = memoryCandidates(*store_, {"Passport", "of"}, 10);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (MemoryCandidate{MemoryCandidate::Source::fact, hot, "fact", "hot",
                                     "Renew the passport", 1, 5}));
  EXPECT_EQ(got[1].id, keyOnly);
  EXPECT_EQ(got[1].text, "passport photo");
  EXPECT_EQ(got[2], (MemoryCandidate{MemoryCandidate::Source::followup, fu, "todo", "open",
                                     "Find the PASSPORT", 1, 3}));
  EXPECT_TRUE(memoryCandidates(*store_, {"of", "ab"}, 10).empty());
  EXPECT_TRUE(memoryCandidates(*store_, {"passport"}, 0).empty());
  EXPECT_EQ(memoryCandidates(*store_, {"passport"}, 1).size(), 2u);
  EXPECT_EQ(recentMemoryCandidates(*store_, 1).size(), 2u);
  EXPECT_TRUE(recentMemoryCandidates(*store_, 0).empty());
}

TEST_F(MemoryCandidates, LikeMetacharactersInWordsMatchOnlyThemselves) {
  insertFact(*store_, makeFact("quarterly report", {}, FactState::warm), {});
  int64_t snap = addSnapshot(*store_, addSession(*store_), "x");
  stickFollowup(*store_, makeFollowup("Send the report", snap));
  EXPECT_TRUE(memoryCandidates(*store_, {"%%%"}, 10).empty());
  EXPECT_TRUE(memoryCandidates(*store_, {"re_ort"}, 10).empty());
  stickFollowup(*store_, makeFollowup("Discount 50% off", snap));
  std::vector<MemoryCandidate> got = memoryCandidates(*store_, {"50%"}, 10);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Discount 50% off");
}

// A word too long for SQLite's LIKE patterns (a pasted page, say) matches nothing: alone it
// gives an empty list, beside a short word it leaves that word's matches.
TEST_F(MemoryCandidates, WordTooLongForALikePatternMatchesNothing) {
  insertFact(*store_, makeFact("quarterly report", {}, FactState::warm), {});
  int64_t snap = addSnapshot(*store_, addSession(*store_), "x");
  stickFollowup(*store_, makeFollowup("Send the report", snap));
  const std::string huge(50'000, 'r');
  EXPECT_TRUE(memoryCandidates(*store_, {huge}, 10).empty());
  EXPECT_TRUE(memoryCandidates(*store_, {huge + "%_\\"}, 10).empty());
  EXPECT_EQ(memoryCandidates(*store_, {huge, "report"}, 10).size(), 2u);
}

}  // namespace
}  // namespace tavrel::store
