#include "memory/entities/self_seed.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/entities/identity_facts.h"
#include "store/memory/self_entity.h"

namespace tavrel::memory {
namespace {

using store::IdentityCategory;
using store::Provenance;
using namespace store::enttest;
using SelfSeed::Sources;

constexpr int64_t kSeedNow = 1'718'000'000'000;

std::vector<std::string> seedFacts(store::TavrelStore& db) {
  std::vector<std::string> out;
  for (const auto& f : store::identityFacts(db, 0, IdentityCategory::identity, 100)) {
    out.push_back(f.fact);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SelfSeedTest, CanonicalNameAndSurfaces) {
  struct Case {
    std::string name;
    Sources sources;
    std::optional<std::string> canonical;
    std::vector<std::string> surfaces;
  } cases[] = {
      {"nothing usable",
       {.fullName = " A ", .shortName = "b", .accountEmail = "x"},
       std::nullopt,
       {}},
      {"address only",
       {.accountEmail = "ann.example@example.com"},
       "ann.example",
       {"ann.example@example.com", "ann.example"}},
      {"no-reply address",
       {.shortName = "ann", .accountEmail = "No-Reply@example.com"},
       "ann",
       {"ann"}},
      {"unusable local parts",
       {.accountEmail = "an@example.com", .gitEmail = "ann+x@example.com"},
       std::nullopt,
       {"an@example.com", "ann+x@example.com"}},
      {"leading digit", {.accountEmail = "7ann@example.com"}, std::nullopt, {"7ann@example.com"}},
      {"one-character full name falls to the git name",
       {.fullName = " Z ", .gitName = "Ann Example"},
       "Ann Example",
       {"Ann Example"}},
      {"one key, first surface",
       {.fullName = "Ann Example", .shortName = "ann", .gitName = "ann example"},
       "Ann Example",
       {"Ann Example", "ann"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sources.canonicalName(), c.canonical) << c.name;
    EXPECT_EQ(c.sources.surfaces(), c.surfaces) << c.name;
  }
}

TEST(SelfSeedTest, ReadsSeedLines) {
  using SelfSeed::SeedLine;
  struct Case {
    std::string text;
    std::optional<SeedLine> want;
  } cases[] = {
      {"Your name is Ann", SeedLine{true, "Ann", {}, {}}},
      {"Your name is Ann Example (you also go by ann, Annie)",
       SeedLine{true, "Ann Example", {"ann", "Annie"}, {}}},
      {"Your name is Ann (you also go by ann", std::nullopt},
      {"Your name is Ann (you also go by ann, , x)", std::nullopt},
      {"Your name is Ann (you also go by ann, )", std::nullopt},
      {"Your name is Ann (you also go by a@b.c)", std::nullopt},
      {"Your name is  \t", std::nullopt},
      {"your name is Ann", std::nullopt},
      {"Your e-mail address is ann@example.com", SeedLine{false, "", {}, {"ann@example.com"}}},
      {"Your e-mail address is a@x.org, b@y.org", std::nullopt},
      {"Your e-mail addresses are a@x.org, b@y.org",
       SeedLine{false, "", {}, {"a@x.org", "b@y.org"}}},
      {"Your e-mail addresses are a@x.org, not an address", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SelfSeed::parseSeedLine(c.text), c.want) << c.text;
}

TEST(SelfSeedTest, ReadsTheUserSectionOfAGitConfiguration) {
  auto [name, email] = SelfSeed::parseGitConfig(
      "[core]\n\tname = Not Me\n[USER]\r\n  name = Ann\n email=ann@example.com\n name = Ann "
      "Example \n[alias]\nname = Other\nemail = other@example.com\n");
  EXPECT_EQ(name, "Ann Example");
  EXPECT_EQ(email, "ann@example.com");
  auto none = SelfSeed::parseGitConfig("[user]\nname =\nstray line\n");
  EXPECT_EQ(none.first, std::nullopt);
  EXPECT_EQ(none.second, std::nullopt);
}

TEST(SelfSeedTest, SeedsOnceAndReplacesWhatNoLongerFits) {
  store::memtest::FileStore file;
  store::TavrelStore& db = *file;
  EXPECT_EQ(SelfSeed::run(db, Sources{.fullName = "x"}, kSeedNow), SelfSeed::Outcome{});
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM entities"), 0);

  Sources sources{.fullName = "Ann Example", .accountEmail = "ann@example.com"};
  SelfSeed::Outcome first = SelfSeed::run(db, sources, kSeedNow);
  ASSERT_TRUE(first.entityID);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.factsWritten, 2);
  auto self = store::selfEntity(db);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->id, first.entityID);
  EXPECT_TRUE(self->userLocked);
  EXPECT_EQ(self->tier, store::EntityTier::page);
  EXPECT_EQ(seedFacts(db),
            (std::vector<std::string>{"Your e-mail address is ann@example.com",
                                      "Your name is Ann Example (you also go by ann)"}));

  SelfSeed::Outcome again = SelfSeed::run(db, sources, kSeedNow + 1);
  EXPECT_EQ(again, (SelfSeed::Outcome{first.entityID, false, 0, 0}));

  // A new full name: the old name and its aliases become aliases of the new sentence.
  sources.fullName = "Ann Newname";
  SelfSeed::Outcome renamed = SelfSeed::run(db, sources, kSeedNow + 2);
  EXPECT_EQ(renamed, (SelfSeed::Outcome{first.entityID, false, 1, 1}));
  EXPECT_EQ(seedFacts(db), (std::vector<std::string>{
                               "Your e-mail address is ann@example.com",
                               "Your name is Ann Newname (you also go by ann, Ann Example)"}));

  // A dropped address stays asserted; a plural line of the self becomes singular lines.
  store::IdentityFactRecord plural;
  plural.category = IdentityCategory::identity;
  plural.fact = "Your e-mail addresses are ann@example.com, ann@work.example";
  plural.provenance = Provenance::confirmed;
  plural.confidence = 1;
  plural.userLocked = true;
  store::upsertIdentityFact(db, plural);
  store::IdentityFactRecord other = plural;
  other.fact = "Your e-mail address is stranger@example.org";
  store::upsertIdentityFact(db, other);
  SelfSeed::Outcome merged = SelfSeed::run(db, Sources{.fullName = "Ann Newname"}, kSeedNow + 3);
  EXPECT_EQ(merged.factsWritten, 1);
  EXPECT_EQ(merged.factsReplaced, 1);
  EXPECT_EQ(seedFacts(db),
            (std::vector<std::string>{
                "Your e-mail address is ann@example.com", "Your e-mail address is ann@work.example",
                "Your e-mail address is stranger@example.org",
                "Your name is Ann Newname (you also go by ann, Ann Example)"}));
}

TEST(SelfSeedTest, MarksAnExistingPersonAsTheSelf) {
  store::memtest::FileStore file;
  store::TavrelStore& db = *file;
  const int64_t ann = addEntity(db, store::EntityType::person, "Ann Example");
  SelfSeed::Outcome o = SelfSeed::run(db, Sources{.fullName = " Ann Example "}, kSeedNow);
  EXPECT_EQ(o.entityID, ann);
  EXPECT_FALSE(o.created);
  EXPECT_EQ(store::selfEntity(db)->id, ann);
  EXPECT_TRUE(store::entity(db, ann)->userLocked);
}

}  // namespace
}  // namespace tavrel::memory
