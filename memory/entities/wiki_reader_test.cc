#include "memory/entities/wiki_reader.h"

#include <gtest/gtest.h>

#include "store/entities/entity_pages.h"
#include "store/entities/entity_suggestions.h"
#include "store/entities/entity_test_support.h"
#include "store/entities/identity_facts.h"
#include "store/memory/self_entity.h"

namespace tavrel::memory {
namespace {

using store::EntityRelation;
using store::EntityTier;
using store::EntityType;
using store::IdentityCategory;
using store::Provenance;
using namespace store::enttest;

struct WikiFixture {
  store::memtest::FileStore file;
  store::TavrelStore& db() { return *file; }
  WikiReader wiki{*file};

  int64_t snapshot(int64_t at, std::optional<int64_t> session = {}) {
    return addSnapshot(db(), session, "text " + std::to_string(at), at);
  }
  void mention(int64_t entity, int64_t snapshotID, std::optional<int64_t> session = {}) {
    store::addMention(db(), makeMention(entity, snapshotID, session), std::nullopt);
  }
};

TEST(WikiReaderTest, PageFindsIdsWhateverTheirTierAndNamesOnlyWhenAdmitted) {
  WikiFixture f;
  const int64_t candidate = addEntity(f.db(), EntityType::project, "Quiet Draft", 1000);
  const int64_t admitted =
      addEntity(f.db(), EntityType::org, "Harbor Lab", 2000, EntityTier::entity);
  const std::string spelled = " " + std::to_string(candidate) + " \n";

  struct Case {
    std::string nameOrID;
    std::optional<int64_t> want;
  } cases[] = {
      {spelled, candidate},                        // an id, though a candidate
      {"+" + std::to_string(admitted), admitted},  // signed id
      {"Quiet Draft", std::nullopt},               // its name: only a candidate
      {"  harbor   LAB ", admitted},               // by the normalised name
      {"99999999999999999999", std::nullopt},      // past the 64-bit range, no name
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto view = f.wiki.page(c.nameOrID);
    EXPECT_EQ(view ? std::optional<int64_t>(view->entry.id) : std::nullopt, c.want)
        << "'" << c.nameOrID << "'";
  }

  // An id with no entity falls back to the name lookup: an entity named "4242".
  const int64_t named = addEntity(f.db(), EntityType::topic, "4242", 3000, EntityTier::entity);
  ASSERT_NE(named, 4242);
  auto view = f.wiki.page("4242");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->entry.id, named);
}

TEST(WikiReaderTest, PageGathersSourcesRelationsSuggestionsAndSessions) {
  WikiFixture f;
  const int64_t dana = addEntity(f.db(), EntityType::person, "Dana Kim", 5000, EntityTier::page);
  const int64_t atlas = addEntity(f.db(), EntityType::project, "Atlas", 5000, EntityTier::entity);
  const int64_t dk = addEntity(f.db(), EntityType::person, "D. Kim", 5000);
  const int64_t early = addSession(f.db(), "s1", 100);
  const int64_t late = addSession(f.db(), "s2", 200);
  const int64_t s3 = f.snapshot(3000, early);
  const int64_t s7 = f.snapshot(7000, late);
  const int64_t s9 = f.snapshot(9000, late);
  f.mention(dana, s9, late);
  f.mention(dana, s3, early);
  store::setEntityPage(f.db(), dana,
                       "Dana leads Atlas [snap:" + std::to_string(s7) + "]. Since May [snap: " +
                           std::to_string(s3) + " ], again [snap:" + std::to_string(s7) + "].",
                       "Leads Atlas.", 6000);
  store::upsertLink(f.db(), dana, atlas, EntityRelation::worksOn, 2.0, {s7}, 10);
  store::upsertLink(f.db(), atlas, dana, EntityRelation::related, 1.0, {s7}, 10);
  const auto suggestion = store::addMergeSuggestion(f.db(), dk, dana, 0.8, "same initials", 50);
  ASSERT_TRUE(suggestion);

  auto view = f.wiki.page("Dana Kim");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->sourceSnapshotIDs, (std::vector<int64_t>{s7, s3, s9}));
  EXPECT_EQ(view->entry.mentions, 2);
  EXPECT_TRUE(view->entry.hasPage);
  EXPECT_EQ(view->entry.summaryLine, "Leads Atlas.");
  EXPECT_EQ(view->sessionIDs, (std::vector<int64_t>{late, early}));
  EXPECT_EQ(view->related,
            (std::vector<WikiRelation>{
                {atlas, "Atlas", EntityType::project, EntityRelation::worksOn, 2.0},
                {atlas, "Atlas", EntityType::project, EntityRelation::related, 1.0}}));
  EXPECT_EQ(
      view->mergeSuggestions,
      (std::vector<WikiMergeSuggestion>{{*suggestion, dk, "D. Kim", 0.8, "same initials", 50}}));

  // A link whose other end is gone is left out.
  exec(f.db(), "DELETE FROM entities WHERE id = ?", {atlas});
  EXPECT_TRUE(f.wiki.page(std::to_string(dana))->related.empty());
}

TEST(WikiReaderTest, CitedSnapshotIDs) {
  struct Case {
    std::string markdown;
    std::vector<int64_t> want;
  } cases[] = {
      {"a [snap:7] b [snap: 3 ] c [snap:7]", {7, 3}},
      {"[snap:abc] [snap:] [snap:1.5] [snap:+4] [snap:-2]", {4, -2}},
      {"[snap:\n5] [snap:6]", {6}},                  // line ends are not trimmed
      {"[snap:8] [snap:9 and then nothing", {8}},    // opener without "]" ends the scan
      {"[SNAP:1] [snap:99999999999999999999]", {}},  // case-sensitive; out of range
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WikiReader::citedSnapshotIDs(c.markdown), c.want) << c.markdown;
  }
}

TEST(WikiReaderTest, ListSearchAndOpenSuggestions) {
  WikiFixture f;
  store::EntityRecord odd =
      makeEntity(EntityType::org, "Harbor Lab", 4000, EntityTier::entity, R"({"not":"a list"})");
  const int64_t lab = store::insertOrFindEntity(f.db(), odd).id;
  const int64_t labs =
      store::insertOrFindEntity(f.db(), makeEntity(EntityType::project, "Harbor Labs", 3000,
                                                   EntityTier::entity, R"(["HL"])"))
          .id;
  const int64_t me = addEntity(f.db(), EntityType::person, "Ann Example", 2000, EntityTier::page);
  addEntity(f.db(), EntityType::person, "Hidden Candidate", 9000);
  store::setSelfEntity(f.db(), me);
  const int64_t snap = f.snapshot(100);
  f.mention(labs, snap);

  auto listed = f.wiki.list(std::nullopt, 10);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, lab);
  EXPECT_TRUE(listed[0].aliases.empty());
  EXPECT_EQ(listed[1].aliases, (std::vector<std::string>{"HL"}));
  EXPECT_EQ(listed[1].mentions, 1);
  EXPECT_EQ(listed[0].mentions, 0);
  EXPECT_TRUE(listed[2].isSelf);
  EXPECT_FALSE(listed[0].isSelf);
  EXPECT_EQ(f.wiki.list(EntityType::person, 10).size(), 1u);

  auto hits = f.wiki.search("harbor", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FALSE(hits[0].excerpt.empty());

  ASSERT_TRUE(store::addMergeSuggestion(f.db(), lab, labs, 0.9, std::nullopt, 7));
  auto open = f.wiki.mergeSuggestions(10);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].otherName, "Harbor Lab / Harbor Labs");
  EXPECT_EQ(open[0].otherID, labs);
}

TEST(IdentityReaderTest, PromptTextKeepsConfirmedLinesAndBudgetsTheRest) {
  struct Fact {
    IdentityCategory category;
    std::string text;
    Provenance provenance;
    double confidence;
    std::string evidence;
  };
  struct Case {
    std::string name;
    std::vector<Fact> facts;
    int64_t budget;
    bool confirmedOnly;
    std::string want;
  } cases[] = {
      {"sentence forms",
       {{IdentityCategory::role, " Works at a bakery \n", Provenance::confirmed, 1.0, "[]"},
        {IdentityCategory::preference, "Likes tea!", Provenance::inferred, 0.8, "[4]"}},
       1200,
       false,
       "You told me: Works at a bakery.\nIt seems: Likes tea!"},
      {"confirmed only",
       {{IdentityCategory::role, "Baker", Provenance::confirmed, 1.0, "[]"},
        {IdentityCategory::preference, "Likes tea", Provenance::inferred, 0.8, "[4]"}},
       1200,
       true,
       "You told me: Baker."},
      {"no evidence, below threshold, confirmed category, bad evidence",
       {{IdentityCategory::role, "Baker", Provenance::confirmed, 1.0, "[]"},
        {IdentityCategory::role, "Chef", Provenance::inferred, 0.9, "[1]"},
        {IdentityCategory::goal, "Run", Provenance::inferred, 0.9, "[]"},
        {IdentityCategory::habit, "Walks", Provenance::observed, 0.69, "[1]"},
        {IdentityCategory::style, "Terse", Provenance::inferred, 0.9, "not json"},
        {IdentityCategory::habit, "Swims", Provenance::observed, 0.7, "[2]"}},
       1200,
       false,
       "You told me: Baker.\nIt seems: Swims."},
      {"highest confidence first",
       {{IdentityCategory::goal, "Ship it", Provenance::inferred, 0.75, "[1]"},
        {IdentityCategory::habit, "Early riser", Provenance::inferred, 0.95, "[1]"}},
       1200,
       false,
       "It seems: Early riser.\nIt seems: Ship it."},
      // 24 + 1 bytes taken; "It seems: Early riser." costs 23: 48 > 40 stops the list, and the
      // shorter line after it is left out too.
      {"first line over the budget ends the list",
       {{IdentityCategory::role, "Makes bread", Provenance::confirmed, 1.0, "[]"},
        {IdentityCategory::habit, "Early riser", Provenance::inferred, 0.95, "[1]"},
        {IdentityCategory::goal, "Run", Provenance::inferred, 0.9, "[1]"}},
       40,
       false,
       "You told me: Makes bread."},
      {"confirmed lines ignore the budget",
       {{IdentityCategory::role, "Makes bread", Provenance::confirmed, 1.0, "[]"}},
       5,
       false,
       "You told me: Makes bread."},
      {"nothing", {}, 1200, false, ""},
  };
  for (const auto& c : cases) {
    store::memtest::FileStore file;
    int64_t at = 1;
    for (const auto& fact : c.facts) {
      store::IdentityFactRecord r;
      r.category = fact.category;
      r.fact = fact.text;
      r.provenance = fact.provenance;
      r.confidence = fact.confidence;
      r.evidence = fact.evidence;
      r.updatedAt = at++;
      store::upsertIdentityFact(*file, r);
    }
    MemoryConfig config;
    config.identityPromptMaxChars = c.budget;
    IdentityReader reader(*file, config);
    EXPECT_EQ(reader.promptText(0, c.confirmedOnly), c.want) << c.name;
  }
}

TEST(IdentityReaderTest, FactsDecodeEvidence) {
  store::memtest::FileStore file;
  store::IdentityFactRecord r;
  r.category = IdentityCategory::project;
  r.fact = "Atlas";
  r.confidence = 0.6;
  r.evidence = "[3,5]";
  r.updatedAt = 9;
  store::upsertIdentityFact(*file, r);
  IdentityReader reader(*file, MemoryConfig{});
  auto facts = reader.facts(0.5, IdentityCategory::project);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].evidenceSessionIDs, (std::vector<int64_t>{3, 5}));
  EXPECT_TRUE(reader.facts(0.7, std::nullopt).empty());
  EXPECT_TRUE(reader.facts(0, IdentityCategory::goal).empty());
}

}  // namespace
}  // namespace tavrel::memory
