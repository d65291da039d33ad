#include "memory/entities/entity_resolver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "store/cascades/entity_forgetting.h"
#include "store/entities/entity_links.h"
#include "store/entities/entity_suggestions.h"
#include "store/entities/entity_test_support.h"
#include "store/entities/person_edits.h"
#include "store/records/entity_naming.h"

namespace tavrel::memory {
namespace {

using store::EntityRelation;
using store::EntityTier;
using store::EntityType;
using store::SourceClass;
using namespace store::enttest;

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kStart = 1'700'000'000'000;

struct ResolverFixture {
  store::memtest::FileStore file;
  store::TavrelStore& db() { return *file; }
  MemoryConfig config;
  int64_t sessionID = 0;
  std::vector<store::SnapshotRecord> snapshots;

  // A session under `key` whose snapshots hold `texts`.
  void session(const std::string& key, const std::vector<std::string>& texts) {
    sessionID = addSession(db(), key, kStart);
    snapshots.clear();
    int64_t at = kStart;
    for (const auto& t : texts) {
      store::SnapshotRecord r;
      r.id = addSnapshot(db(), sessionID, t, at);
      r.text = t;
      r.capturedAt = at;
      snapshots.push_back(r);
      at += 1000;
    }
  }
  EntityResolution resolve(const std::vector<DigestEntity>& entities,
                           const std::vector<DigestRelation>& relations = {},
                           int64_t now = kStart) {
    SessionDigest digest;
    digest.entities = entities;
    digest.relations = relations;
    return EntityResolver(db(), config, {}).resolve(digest, sessionID, kStart, snapshots, now);
  }
  int64_t stored(EntityType type, const std::string& name, int64_t mentions = 0,
                 bool locked = false, const std::string& aliases = "[]") {
    store::EntityRecord r = makeEntity(type, name, 1000, EntityTier::entity, aliases);
    const int64_t id = store::insertOrFindEntity(db(), r).id;
    for (int64_t i = 0; i < mentions; ++i) {
      store::addMention(db(), makeMention(id, addSnapshot(db(), std::nullopt, "x", 10 + i)),
                        std::nullopt);
    }
    if (locked) store::setEntityLocked(db(), id, true);
    return id;
  }
  std::optional<store::EntityRecord> byName(const std::string& name) {
    auto rows = store::findEntities(db(), store::EntityNaming::normalize(name), std::nullopt);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }
  int64_t count(const std::string& sql) { return scalar(db(), sql); }
};

DigestEntity named(std::string name, EntityType type, SourceClass source, std::string evidence,
                   std::vector<std::string> aliases = {}) {
  DigestEntity e;
  e.name = std::move(name);
  e.type = type;
  e.source = source;
  e.evidence = std::move(evidence);
  e.aliases = std::move(aliases);
  return e;
}

TEST(EntityResolverTest, ScoresAndFolds) {
  using V = std::vector<std::string>;
  EXPECT_DOUBLE_EQ(EntityResolver::score(V{"dana"}, V{"dana", "kim"}, EntityType::person), 0.85);
  EXPECT_DOUBLE_EQ(EntityResolver::score(V{"dana", "kim"}, V{"dana"}, EntityType::person), 0.85);
  EXPECT_DOUBLE_EQ(EntityResolver::score(V{"dana", "kim"}, V{"dana", "lee"}, EntityType::person),
                   1.0 / 3);
  EXPECT_DOUBLE_EQ(EntityResolver::score(V{"atlas"}, V{"atlas", "web"}, EntityType::project), 0.5);
  EXPECT_DOUBLE_EQ(EntityResolver::score(V{}, V{"a"}, EntityType::project), 0);
  EXPECT_TRUE(EntityResolver::firstNameMatch(V{"dana", "kim"}, V{"Dana Lee"}, EntityType::person));
  EXPECT_FALSE(EntityResolver::firstNameMatch(V{"atlas"}, V{"Atlas Web"}, EntityType::project));
  EXPECT_EQ(EntityResolver::fold("  Hello\n\t WORLD  "), "hello world");

  std::vector<store::SnapshotRecord> snaps(2);
  snaps[0].id = 5;
  snaps[0].text = "nothing here";
  snaps[1].id = 6;
  snaps[1].text = "The Quarterly   Budget\nreview is due on Friday, said Dana";
  EXPECT_EQ(EntityResolver::evidence("quarterly budget review", snaps), 6);
  // Only the first 24 characters are on screen.
  EXPECT_EQ(EntityResolver::evidence("the quarterly budget review will move to Monday", snaps), 6);
  EXPECT_EQ(EntityResolver::evidence("ab", snaps), std::nullopt);
  EXPECT_EQ(EntityResolver::evidenceForNames({"D", "dana"}, snaps), 6);
}

TEST(EntityResolverTest, ServesAsTheDigestsNeighbour) {
  ResolverFixture f;
  f.session("k1", {"Ann Lee wrote the plan"});
  NoDigestNeighbours none;
  ResolvingDigestNeighbours neighbours(f.db(), f.config, none);
  SessionDigest digest;
  digest.entities = {
      named("Ann Lee", EntityType::person, SourceClass::conversation, "wrote the plan")};
  auto out = neighbours.resolve(digest, f.sessionID, kStart, f.snapshots, {}, kStart);
  EXPECT_EQ(out.created, 1);
  EXPECT_EQ(out.admitted, 1);
  EXPECT_EQ(neighbours.promote({}, {}, store::SessionRecord{}), 0);
}

TEST(EntityResolverTest, RefusesUnseenEvidenceAndStoresNothing) {
  ResolverFixture f;
  f.session("k1", {"Dana sent the roadmap"});
  auto out = f.resolve(
      {named("Dana Kim", EntityType::person, SourceClass::conversation, "words nobody saw")});
  EXPECT_EQ(out.refusals.at(AdmissionRefusal::evidenceNotFound), 1);
  EXPECT_EQ(f.count("SELECT count(*) FROM entities"), 0);
  EXPECT_EQ(f.count("SELECT count(*) FROM entity_mentions"), 0);
}

TEST(EntityResolverTest, MatchesRanksAndSuggests) {
  struct Case {
    std::string name;
    std::vector<std::tuple<std::string, int64_t, bool>> stored;  // name, mentions, locked
    DigestEntity entity;
    bool wantLinked;
    double wantConfidence;  // of the new row
    std::optional<std::string> wantReason;
  };
  const std::string text = "Dana Lee and Atlas shipped the Harbor draft today";
  auto person = [&](std::string n) {
    return named(std::move(n), EntityType::person, SourceClass::conversation, "shipped the");
  };
  const Case cases[] = {
      {"lone first name matches", {{"Dana Kim", 0, false}}, person("Dana"), true, 0, {}},
      {"two of one first name are ambiguous",
       {{"Dana Kim", 1, false}, {"Dana Ray", 3, false}},
       person("Dana"),
       false,
       0.4,
       "Dana resembles Dana Ray"},
      {"another surname is ranked by first name only",
       {{"Dana Kim", 0, false}},
       person("Dana Lee"),
       false,
       0.5,
       {}},
      {"locked rows never match",
       {{"Dana Kim", 0, true}},
       person("Dana"),
       false,
       0.4,
       "Dana resembles the locked entity Dana Kim"},
      {"one word against two words of a project",
       {{"Atlas Web", 0, false}},
       named("Atlas", EntityType::project, SourceClass::work, "shipped the"),
       false,
       0.5,
       {}},
  };
  for (const auto& c : cases) {
    ResolverFixture f;
    f.session("k1", {text});
    std::vector<int64_t> ids;
    for (const auto& [n, mentions, locked] : c.stored) {
      ids.push_back(f.stored(c.entity.type, n, mentions, locked));
    }
    auto out = f.resolve({c.entity});
    EXPECT_EQ(out.linked, c.wantLinked ? 1 : 0) << c.name;
    EXPECT_EQ(out.created, c.wantLinked ? 0 : 1) << c.name;
    const int64_t id = out.entityIDsByKey.at(store::EntityNaming::normalize(c.entity.name));
    if (c.wantLinked) {
      EXPECT_EQ(id, ids[0]) << c.name;
      continue;
    }
    EXPECT_DOUBLE_EQ(store::entity(f.db(), id)->confidence, c.wantConfidence) << c.name;
    auto suggestions = store::openMergeSuggestions(f.db(), 10);
    EXPECT_EQ(out.suggestions, c.wantReason ? 1 : 0) << c.name;
    if (c.wantReason) {
      ASSERT_EQ(suggestions.size(), 1u) << c.name;
      EXPECT_EQ(suggestions[0].reason, c.wantReason) << c.name;
      EXPECT_TRUE(suggestions[0].entityA == id || suggestions[0].entityB == id) << c.name;
    }
  }
}

TEST(EntityResolverTest, AliasKeysMatchWithoutRanking) {
  ResolverFixture f;
  f.session("k1", {"Mira wrote to the team"});
  const int64_t mira = f.stored(EntityType::person, "Mirabel Okafor", 0, false, R"(["Mimi O"])");
  auto out = f.resolve({named("M. Okafor", EntityType::person, SourceClass::conversation,
                              "wrote to the team", {"Mimi O"})});
  EXPECT_EQ(out.linked, 1);
  EXPECT_EQ(out.entityIDsByKey.at("m okafor"), mira);
  EXPECT_EQ(out.entityIDsByKey.at("mimi o"), mira);
}

TEST(EntityResolverTest, MentionWeightsAndLocation) {
  struct Case {
    std::string name;
    DigestEntity entity;
    double weight;
    bool located;
  } cases[] = {
      {"conversation, named",
       named("Atlas", EntityType::project, SourceClass::conversation, "shipped Atlas"), 1.0, true},
      {"found by quote only",
       named("Orion", EntityType::project, SourceClass::work, "shipped Atlas"), 0.3, false},
      {"media floor", named("Figma", EntityType::tool, SourceClass::media, "Figma tour"), 0.05,
       true},
      {"media floor, not located",
       named("Sketch", EntityType::tool, SourceClass::media, "Figma tour"), 0.025, false},
  };
  for (const auto& c : cases) {
    ResolverFixture f;
    f.session("k1", {"we shipped Atlas", "a Figma tour video"});
    auto out = f.resolve({c.entity});
    ASSERT_EQ(out.mentions, 1) << c.name;
    auto rows = store::mentions(f.db(), out.entityIDsByKey.begin()->second, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].weight, c.weight) << c.name;
    EXPECT_EQ(rows[0].located, c.located) << c.name;
    EXPECT_EQ(rows[0].surface, c.entity.name);
  }
}

TEST(EntityResolverTest, TiersRiseWithBreadthAndNeverFall) {
  ResolverFixture f;
  const DigestEntity dana =
      named("Dana Kim", EntityType::person, SourceClass::work, "Dana Kim reviewed");
  f.session("k1", {"Dana Kim reviewed the plan"});
  auto first = f.resolve({dana});
  EXPECT_EQ(first.candidates, 1);
  EXPECT_EQ(f.byName("Dana Kim")->tier, EntityTier::candidate);
  f.session("k2", {"Dana Kim reviewed the budget"});
  auto second = f.resolve({dana});
  EXPECT_EQ(second.admitted, 1);
  EXPECT_EQ(f.byName("Dana Kim")->tier, EntityTier::entity);

  // A page row stays a page; a locked candidate stays as it is, but resolves higher.
  store::promoteEntity(f.db(), f.byName("Dana Kim")->id.value(), EntityTier::page);
  store::EntityRecord locked = makeEntity(EntityType::project, "Atlas", 1000);
  const int64_t atlas = store::insertOrFindEntity(f.db(), locked).id;
  store::setEntityLocked(f.db(), atlas, true);
  f.session("k3", {"Dana Kim reviewed Atlas"});
  auto third = f.resolve(
      {dana, named("Atlas", EntityType::project, SourceClass::authored, "reviewed Atlas")},
      {DigestRelation::make("Dana Kim", "Atlas", EntityRelation::worksOn, "Dana Kim reviewed Atlas",
                            SourceClass::authored, 1.0)});
  EXPECT_EQ(f.byName("Dana Kim")->tier, EntityTier::page);
  EXPECT_EQ(store::entity(f.db(), atlas)->tier, EntityTier::candidate);
  EXPECT_EQ(third.admitted, 2);
  EXPECT_EQ(third.links, 1);
}

TEST(EntityResolverTest, LinksRefuseInOrderAndDecay) {
  ResolverFixture f;
  f.session("k1", {"Ann Lee works on Atlas with Bo Chan", "Cara uses Figma"});
  auto ann = named("Ann Lee", EntityType::person, SourceClass::conversation, "Ann Lee works");
  auto atlas = named("Atlas", EntityType::project, SourceClass::conversation, "works on Atlas",
                     {"Atlas App"});
  auto cara = named("Cara Diaz", EntityType::person, SourceClass::work, "Cara uses Figma");
  auto rel = [](std::string s, std::string o, EntityRelation r, std::string evidence,
                SourceClass source = SourceClass::conversation) {
    return DigestRelation::make(std::move(s), std::move(o), r, std::move(evidence), source, 0.8);
  };
  const int64_t sixtyDays = kStart + 60 * kDay;
  auto out = f.resolve(
      {ann, atlas, cara},
      {rel("Ann Lee", "Atlas", EntityRelation::related, ""),                       // untyped first
       rel("Ann Lee", "Atlas", EntityRelation::worksOn, "x", SourceClass::media),  // passive
       rel("Atlas", "Atlas App", EntityRelation::uses, "works on Atlas"),          // same id
       rel("Ann Lee", "Nobody", EntityRelation::worksOn, "works on Atlas"),        // unknown
       rel("Cara Diaz", "Atlas", EntityRelation::uses, "Cara uses Figma"),         // candidate
       rel("Ann Lee", "Atlas", EntityRelation::worksOn, " \n"),                    // no words
       rel("Ann Lee", "Atlas", EntityRelation::worksOn, "a sentence nobody saw"),  // not found
       rel("Ann Lee", "Atlas", EntityRelation::worksOn, "Ann Lee works on Atlas")},
      sixtyDays);
  EXPECT_EQ(out.links, 1);
  EXPECT_EQ(out.linkRefusals, (ReasonCounts<LinkRefusal>{{LinkRefusal::untypedRelation, 1},
                                                         {LinkRefusal::passiveSource, 1},
                                                         {LinkRefusal::unknownEndpoint, 2},
                                                         {LinkRefusal::endpointNotAdmitted, 1},
                                                         {LinkRefusal::noEvidence, 2}}));
  auto links = store::links(f.db(), out.entityIDsByKey.at("atlas"), 10);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NEAR(links[0].weight, 0.8 / 4, 1e-9);  // two half-lives
  EXPECT_LT(links[0].fromID, links[0].toID);
  EXPECT_EQ(links[0].extractorVersion, "entities/2");
}

TEST(EntityResolverTest, AnAddressTakesTheDigestsPlainName) {
  for (bool locked : {false, true}) {
    ResolverFixture f;
    f.session("k1", {"From: Dana Kim <dana@example.com>"});
    const int64_t row = f.stored(EntityType::person, "dana@example.com", 0, locked);
    f.resolve({named("Dana Kim", EntityType::person, SourceClass::conversation, "From: Dana Kim",
                     {"dana@example.com"})});
    auto after = store::entity(f.db(), row);
    if (locked) {
      EXPECT_EQ(after->canonicalName, "dana@example.com");
      continue;
    }
    EXPECT_EQ(after->canonicalName, "Dana Kim");
    EXPECT_NE(after->aliasesJSON.find("dana@example.com"), std::string::npos);
  }
}

TEST(EntityResolverTest, ForgottenNamesStayForgottenForOlderSightings) {
  ResolverFixture f;
  f.session("k1", {"Quill Beacon shipped, also known as QB Tool"});
  const int64_t old = f.stored(EntityType::project, "Quill Beacon");
  store::forgetEntity(f.db(), old, kStart + kDay);
  auto out = f.resolve({named("Quill Beacon", EntityType::project, SourceClass::work, "shipped")});
  EXPECT_EQ(out.refusals.at(AdmissionRefusal::forgotten), 1);
  EXPECT_EQ(f.count("SELECT count(*) FROM entities"), 0);

  // Once the forgotten key lands on a row again (here a tool), the name is no longer held
  // back; a new entity keeps the forgotten alias out of its aliases, but resolves under it.
  const int64_t tool = f.stored(EntityType::tool, "QB Tool");
  store::forgetEntity(f.db(), tool, kStart + kDay);
  f.stored(EntityType::tool, "QB Tool");
  out = f.resolve(
      {named("Beacon Suite", EntityType::project, SourceClass::work, "shipped", {"QB Tool"})});
  ASSERT_EQ(out.created, 1);
  EXPECT_EQ(f.byName("Beacon Suite")->aliasesJSON, "[]");
  EXPECT_EQ(out.entityIDsByKey.count("qb tool"), 1u);
}

}  // namespace
}  // namespace tavrel::memory
