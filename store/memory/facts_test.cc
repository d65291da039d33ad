#include "store/memory/facts.h"

#include <gtest/gtest.h>

#include "platform/platform_errors.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

TEST(FactRecords, MakeDefaultsTimesAndSliceCutsWholeCharacters) {
  FactRecord f = makeFact("k");
  EXPECT_EQ(f.updatedAt, 1000);
  EXPECT_EQ(f.lastSeenAt, 1000);
  EXPECT_TRUE(isTask(FactKind::taskAgent));
  EXPECT_FALSE(isTask(FactKind::decision));
  EXPECT_TRUE(isLive(FactState::hot));
  EXPECT_FALSE(isLive(FactState::stale));

  struct Case {
    std::string text;
    int64_t offset, length;
    std::optional<std::string> want;
  } cases[] = {
      {"h\xC3\xA9llo", 1, 2, "\xC3\xA9"},  {"h\xC3\xA9llo", 1, 1, std::nullopt},
      {"abc", 2, 2, std::nullopt},         {"abc", 3, 0, ""},
      {"abc", -1, 1, std::nullopt},        {"abc", 0, -1, std::nullopt},
      {"abc", INT64_MAX, 1, std::nullopt}, {"abc", 1, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slice(c.text, c.offset, c.length), c.want) << c.text << " " << c.offset;
  }
}

class Facts : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    session_ = addSession(*store_);
    snap_ = addSnapshot(*store_, session_, "Send the report to Ada by Friday");
  }

  FactEvidenceRecord span(int64_t offset, int64_t length, std::optional<int64_t> snap = {}) {
    FactEvidenceRecord e;
    e.factID = 0;
    e.snapshotID = snap.value_or(snap_);
    e.textHash = TextHash::sha256("Send the report to Ada by Friday");
    e.offset = offset;
    e.length = length;
    e.addedAt = 5;
    return e;
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t session_ = 0;
  int64_t snap_ = 0;
};

TEST_F(Facts, InsertStoresEvidenceInOrderAndReadsBack) {
  int64_t id = insertFact(*store_, makeFact("send the report", session_),
                          {span(0, 15), span(19, 3), span(26, 6)});
  std::optional<FactWithEvidence> f = fact(*store_, id);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->evidence.size(), 3u);
  EXPECT_EQ(f->evidence[0].factID, id);
  EXPECT_EQ(f->evidence[1].offset, 19);
  EXPECT_LT(*f->evidence[0].id, *f->evidence[2].id);
  EXPECT_EQ(evidenceText(*store_, f->evidence[0]), "Send the report");
  EXPECT_EQ(evidenceText(*store_, f->evidence[2]), "Friday");
  FactRecord want = makeFact("send the report", session_);
  want.id = id;
  EXPECT_EQ(f->fact, want);
  EXPECT_FALSE(fact(*store_, id + 1));
  EXPECT_EQ(factsInSession(*store_, session_).size(), 1u);
}

TEST_F(Facts, InsertIsAllOrNothing) {
  EXPECT_ANY_THROW(insertFact(*store_, makeFact("x"), {span(0, 4), span(0, 4, 9999)}));
  EXPECT_TRUE(exportFacts(*store_).empty());
  EXPECT_TRUE(exportFactEvidence(*store_).empty());
}

TEST_F(Facts, EvidenceTextFollowsTheSnapshotHash) {
  FactEvidenceRecord e = span(5, 3);
  EXPECT_EQ(evidenceText(*store_, e), "the");
  e.textHash = "other";
  EXPECT_FALSE(evidenceText(*store_, e));
  EXPECT_FALSE(evidenceText(*store_, span(30, 10)));
  EXPECT_FALSE(evidenceText(*store_, span(0, 1, 4242)));
}

TEST_F(Facts, StateReadsCountsAndTransitions) {
  std::vector<int64_t> warm;
  for (int i = 0; i < 6; ++i) {
    FactRecord f = makeFact("w" + std::to_string(i), session_, FactState::warm, 100 + i / 2);
    if (i == 5) f.kind = FactKind::decision;
    warm.push_back(insertFact(*store_, f, {}));
  }
  int64_t cold = insertFact(*store_, makeFact("c", session_), {});
  int64_t refused = insertFact(*store_, makeFact("r", session_, FactState::refused), {});

  auto ids = [](const std::vector<FactWithEvidence>& fs) {
    std::vector<int64_t> out;
    for (const auto& f : fs) out.push_back(*f.fact.id);
    return out;
  };
  std::vector<int64_t> newest = {warm[5], warm[4], warm[3], warm[2], warm[1]};
  EXPECT_EQ(ids(facts(*store_, FactState::warm, std::vector<FactKind>{}, 5)), newest);
  EXPECT_EQ(ids(facts(*store_, FactState::warm, std::nullopt, 5)), newest);
  EXPECT_EQ(ids(facts(*store_, FactState::warm, std::vector{FactKind::decision}, -1)),
            std::vector<int64_t>{warm[5]});
  EXPECT_EQ(facts(*store_, FactState::warm, std::nullopt, -1).size(), 6u);

  EXPECT_EQ(factCountsInSession(*store_, session_),
            (std::map<FactKind, int64_t>{{FactKind::fact, 7}, {FactKind::decision, 1}}));
  EXPECT_TRUE(factCountsInSession(*store_, session_ + 100).empty());
  EXPECT_EQ(factCounts(*store_, std::vector{FactState::cold, FactState::refused}),
            (std::map<FactKind, int64_t>{{FactKind::fact, 2}}));
  EXPECT_EQ(factCounts(*store_, std::vector<FactState>{})[FactKind::fact], 7);

  for (int64_t id : {warm[0], refused}) EXPECT_FALSE(warmFact(*store_, id, 9));
  EXPECT_TRUE(warmFact(*store_, cold, 9));
  EXPECT_EQ(fact(*store_, cold)->fact.state, FactState::warm);
  EXPECT_EQ(fact(*store_, cold)->fact.updatedAt, 9);
  setFactPolicyVersion(*store_, cold, "v2");
  EXPECT_EQ(fact(*store_, cold)->fact.updatedAt, 9);
  EXPECT_EQ(fact(*store_, cold)->fact.policyVersion, "v2");
  setFactKind(*store_, cold, FactKind::taskMine, 11);
  setFactState(*store_, cold, FactState::gone, 12);
  EXPECT_EQ(fact(*store_, cold)->fact.kind, FactKind::taskMine);
  EXPECT_EQ(fact(*store_, cold)->fact.state, FactState::gone);
  setFactState(*store_, 999999, FactState::gone, 12);  // no row: no error

  // A kind text outside the list fails the reads but is skipped by the counts.
  exec(*store_, "UPDATE facts SET kind = 'rumour' WHERE id = ?", {refused});
  EXPECT_THROW(exportFacts(*store_), DecodingError);
  EXPECT_EQ(factCountsInSession(*store_, session_)[FactKind::fact], 5);
}

TEST_F(Facts, FactIDBySnapshotOffsetAndDeletionBySession) {
  int64_t a = insertFact(*store_, makeFact("a", session_, FactState::refused), {span(4, 3)});
  int64_t b = insertFact(*store_, makeFact("b", session_, FactState::gone), {span(4, 8)});
  int64_t s = insertFact(*store_, makeFact("s", session_, FactState::stale), {span(4, 3)});
  EXPECT_EQ(factID(*store_, snap_, 4), b);
  exec(*store_, "UPDATE facts SET state = 'stale' WHERE id = ?", {b});
  EXPECT_EQ(factID(*store_, snap_, 4), a);
  EXPECT_FALSE(factID(*store_, snap_, 5));
  (void)s;

  exec(*store_,
       "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) "
       "VALUES (1, 'person', 'Ada', 1, 1)");
  exec(*store_, "INSERT INTO fact_links (fact_id, entity_id, relation) VALUES (?, 1, 'mentions')",
       {a});
  EXPECT_EQ(exportFactLinks(*store_).size(), 1u);
  EXPECT_EQ(deleteFactsInSession(*store_, session_), 3);
  EXPECT_TRUE(exportFactEvidence(*store_).empty());
  EXPECT_TRUE(exportFactLinks(*store_).empty());
}

TEST_F(Facts, InsertFollowupSticksAndDismissOpenFollowupsComparesTheCutText) {
  std::string longText(300, 'x');
  int64_t a = insertFollowup(*store_, makeFollowup(longText.substr(0, 240), snap_));
  EXPECT_GT(a, 0);
  FollowupRecord confirmed = makeFollowup(longText.substr(0, 240) + " ", snap_);
  confirmed.provenance = Provenance::confirmed;
  confirmed.textKey = "distinct";
  int64_t c = insertFollowup(*store_, confirmed);
  exec(*store_, "UPDATE followups SET text = ? WHERE id = ?", {longText.substr(0, 240), c});
  EXPECT_EQ(dismissOpenFollowups(*store_, snap_, longText, 50), 1);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM followups WHERE status = 'open'"), 1);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM followups WHERE dismiss_reason = 'judge'"), 1);

  exec(*store_, "INSERT INTO followup_refusals (text_key, refused_at) VALUES ('call bob', 1)");
  EXPECT_EQ(insertFollowup(*store_, makeFollowup("Call Bob!", snap_)), 0);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM followups"), 2);
}

}  // namespace
}  // namespace tavrel::store
