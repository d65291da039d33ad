#include "engine-pell/decision_journal.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine-core/py_json.h"

namespace tavrel::engine {
namespace {

PellDecisionRecord row(int64_t id, std::string hash = "h", bool failed = false) {
  PellDecisionRecord r;
  r.id = id;
  r.inputHash = std::move(hash);
  r.purpose = "title";
  r.subject = "title:1";
  r.promptVersion = "title-v4";
  if (failed) r.error = "http 503: ";
  return r;
}

template <typename F>
PellJournalError journalError(F&& f) {
  try {
    f();
  } catch (const PellJournalError& e) {
    return e;
  }
  ADD_FAILURE() << "no PellJournalError";
  return PellJournalError::badGoldenRow("none");
}

TEST(PellJournalIndex, LoadKeepsIdsAscendingAndAppendContinues) {
  PellJournalIndex index;
  index.load({row(1), row(2), row(5)});
  EXPECT_EQ(index.append(row(99)), 6);
  EXPECT_EQ(index.rows().back().id, 6);

  PellJournalIndex empty;
  EXPECT_EQ(journalError([&] { empty.load({row(0)}); }), PellJournalError::idOutOfOrder(0));
  PellJournalIndex twice;
  EXPECT_EQ(journalError([&] { twice.load({row(3), row(3)}); }), PellJournalError::idOutOfOrder(3));
  ASSERT_EQ(twice.rows().size(), 1u);  // the first record stays

  PellJournalIndex fresh;
  EXPECT_EQ(fresh.append(row(42)), 1);
}

TEST(PellJournalIndex, AppendAfterTheLargestIdFailsAndAddsNothing) {
  PellJournalIndex index;
  index.load({row(std::numeric_limits<int64_t>::max())});
  const PellJournalError e = journalError([&] { index.append(row(0)); });
  EXPECT_EQ(e.kind(), PellJournalError::Kind::idsExhausted);
  EXPECT_EQ(e.description(), "the decision journal has no id left after 9223372036854775807");
  EXPECT_EQ(index.rows().size(), 1u);
}

TEST(PellJournalIndex, LookupsSkipErrorsAndCompareExactBytes) {
  PellJournalIndex index;
  PellDecisionRecord noVersion = row(4);
  noVersion.promptVersion.reset();
  index.load({row(1, "h", true), row(2), row(3), noVersion, row(5, "other")});

  ASSERT_NE(index.firstAnswered("h"), nullptr);
  EXPECT_EQ(index.firstAnswered("h")->id, 2);
  const auto answered = index.answered("h");
  ASSERT_EQ(answered.size(), 3u);
  EXPECT_EQ(answered[0].id, 2);
  EXPECT_EQ(answered[2].id, 4);
  EXPECT_EQ(index.firstAnswered("H"), nullptr);
  EXPECT_TRUE(index.answered("missing").empty());

  // latestAnswered ignores other prompt versions and rows without one; nearest sees them.
  EXPECT_EQ(index.latestAnswered("title", "title:1", "title-v4")->id, 5);
  EXPECT_EQ(index.latestAnswered("title", "title:1", "title-v3"), nullptr);
  EXPECT_EQ(index.nearest("title", std::string("title:1"))->id, 5);
  EXPECT_EQ(index.nearest("title", std::nullopt), nullptr);

  // A precomposed subject does not find the decomposed form of the same text.
  PellJournalIndex accents;
  PellDecisionRecord decomposed = row(1);
  decomposed.subject = "cafe\xCC\x81";
  accents.load({decomposed});
  EXPECT_EQ(accents.latestAnswered("title", "caf\xC3\xA9", "title-v4"), nullptr);
  EXPECT_NE(accents.latestAnswered("title", "cafe\xCC\x81", "title-v4"), nullptr);
}

TEST(PellJournalIndex, NearestFallsBackToTheLastFailedRow) {
  PellJournalIndex index;
  index.load({row(1, "a", true), row(2, "b", true)});
  ASSERT_NE(index.nearest("title", std::string("title:1")), nullptr);
  EXPECT_EQ(index.nearest("title", std::string("title:1"))->id, 2);
  EXPECT_EQ(index.nearest("title", std::string("title:2")), nullptr);
}

TEST(PellJournalIndex, RecordFindsEveryIdByBinarySearch) {
  PellJournalIndex index;
  std::vector<PellDecisionRecord> rows;
  for (int64_t id = 3; id < 300; id += 7) rows.push_back(row(id));
  index.load(rows);
  for (const auto& r : rows) ASSERT_EQ(index.record(r.id)->id, r.id);
  EXPECT_EQ(index.record(4), nullptr);
  EXPECT_EQ(index.record(0), nullptr);
  EXPECT_EQ(index.record(1000), nullptr);
  EXPECT_EQ(PellJournalIndex().record(1), nullptr);
}

TEST(PellExactKey, PartsAreSeparatedByAZeroByte) {
  EXPECT_NE(PellExactKey::of({"ab", "c"}), PellExactKey::of({"a", "bc"}));
  EXPECT_EQ(PellExactKey::of({""}), PellExactKey::of({}));
  EXPECT_EQ(PellExactKey::of({"a", "b"}).bytes, std::string("a\0b", 3));
}

TEST(InMemoryDecisionJournal, SpendIsACompensatedSumOverAHalfOpenWindow) {
  InMemoryDecisionJournal journal;
  auto paid = [](double t, std::optional<double> cost) {
    PellDecisionRecord r;
    r.t = t;
    r.costUSD = cost;
    return r;
  };
  journal.append(paid(100, 0.1));
  journal.append(paid(150, 0.2));
  journal.append(paid(199.5, 0.3));
  journal.append(paid(200, 5.0));           // the end is outside
  journal.append(paid(120, std::nullopt));  // no cost
  PellDecisionRecord noTime;
  noTime.costUSD = 7.0;
  journal.append(noTime);
  EXPECT_EQ(journal.spent(100, 200), 0.6);  // not 0.6000000000000001
  EXPECT_EQ(journal.spent(200, 100), 0.0);
  EXPECT_EQ(journal.spentForAdmission(100, 200), 0.6);

  // Receipts of unjournalled answers count in both reads, in the order they came.
  journal.appendSpend(150, 0.25);
  journal.appendSpend(500, 1.0);
  EXPECT_EQ(journal.spent(100, 200), 0.85);
  EXPECT_EQ(journal.spentForAdmission(0, 1000), 0.6 + 0.25 + 1.0 + 5.0);
  EXPECT_EQ(journal.records().size(), 6u);
}

TEST(InMemoryDecisionJournal, AnswersLookupsFromItsIndex) {
  InMemoryDecisionJournal journal({row(1, "h", true), row(2)});
  EXPECT_EQ(journal.firstAnswered("h")->id, 2);
  EXPECT_EQ(journal.answered("h").size(), 1u);
  EXPECT_EQ(journal.latestAnswered("title", "title:1", "title-v4")->id, 2);
  EXPECT_EQ(journal.record(1)->error, "http 503: ");
  EXPECT_FALSE(journal.record(3));
  EXPECT_EQ(journal.append(row(0)), 3);
  EXPECT_THROW(InMemoryDecisionJournal({row(2), row(1)}), PellJournalError);
}

TEST(DecisionProvenance, MakeKeepsOnlyValuesThatPassTheirRules) {
  const std::string session = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto p = DecisionProvenance::make(session, 42, DecisionProvenance::Environment::lab_live,
                                          "0123456789ABCDEF",
                                          "0123456789abcdef0123456789abcdef01234567", "not-a-uuid");
  EXPECT_EQ(p.session, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_FALSE(p.accountScope);  // upper case
  EXPECT_EQ(p.sourceRevision, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_FALSE(p.buildID);
  for (const char* scope : {"0123456789abcde", "0123456789abcdef0"}) {
    EXPECT_FALSE(DecisionProvenance::make(session, 1, DecisionProvenance::Environment::test, scope,
                                          std::nullopt, std::nullopt)
                     .accountScope);
  }
  EXPECT_EQ(DecisionProvenance::make(session, 1, DecisionProvenance::Environment::test,
                                     "0123456789abcdef", std::nullopt, session)
                .buildID,
            "0F8FAD5B-D9CB-469F-A165-70867728950E");

  EXPECT_FALSE(DecisionProvenance::environmentNamed("Production"));
  EXPECT_FALSE(DecisionProvenance::environmentNamed("lab-live"));
  EXPECT_EQ(DecisionProvenance::environmentNamed("lab_fixture"),
            DecisionProvenance::Environment::lab_fixture);
}

TEST(DecisionProvenance, JSONRoundTripsAndRefusesBadTexts) {
  const DecisionProvenance unknown = DecisionProvenance::unknownProcess();
  EXPECT_EQ(unknown.session, DecisionProvenance::processSession());
  EXPECT_EQ(unknown.environment, DecisionProvenance::Environment::unknown);
  EXPECT_EQ(DecisionProvenance::fromJSON(unknown.json()), unknown);
  EXPECT_EQ(unknown.json().find("accountScope"), std::string::npos);  // absent keys left out

  const auto full = DecisionProvenance::make(
      "0f8fad5b-d9cb-469f-a165-70867728950e", -7, DecisionProvenance::Environment::production,
      "0123456789abcdef", std::nullopt, "0f8fad5b-d9cb-469f-a165-70867728950f");
  EXPECT_EQ(DecisionProvenance::fromJSON(full.json()), full);
  // Any key order; the value rules are not applied when reading.
  const auto read =
      DecisionProvenance::fromJSON(R"({"environment":"design","accountScope":"XYZ","pid":3,)"
                                   R"("session":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  EXPECT_EQ(read.accountScope, "XYZ");
  EXPECT_EQ(read.environment, DecisionProvenance::Environment::design);

  for (const char* bad : {
           R"({"pid":3,"environment":"design"})",
           R"({"session":"x","pid":3,"environment":"design"})",
           R"({"session":"0f8fad5b-d9cb-469f-a165-70867728950e","pid":"3","environment":"design"})",
           R"({"session":"0f8fad5b-d9cb-469f-a165-70867728950e","pid":3,"environment":"Design"})",
           R"([1])",
       }) {
    EXPECT_THROW(DecisionProvenance::fromJSON(bad), PellJournalError) << bad;
  }
  EXPECT_THROW(DecisionProvenance::fromJSON("{"), PyJSONError);
}

}  // namespace
}  // namespace tavrel::engine
