#include "memory/entities/admission_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrel::memory {
namespace {

using store::EntityTier;
using store::EntityType;
using store::SourceClass;
using Admit = EntityAdmission::Admit;

TEST(EntityAdmissionTest, VerdictTakesTheFirstRuleThatApplies) {
  struct Case {
    std::string name;
    DigestEntity entity;
    EntityAdmission::Context context;
    EntityAdmission::Verdict want;
  };
  const EntityAdmission::Context found{true, false, 1, 0};
  auto entity = [](std::string name, EntityType type, SourceClass source,
                   std::string evidence = "quoted words") {
    DigestEntity e;
    e.name = std::move(name);
    e.type = type;
    e.source = source;
    e.evidence = std::move(evidence);
    return e;
  };
  const Case cases[] = {
      {"blank name", entity(" \n", EntityType::person, SourceClass::authored), found,
       AdmissionRefusal::unnamed},
      {"punctuation only", entity("@@--", EntityType::topic, SourceClass::work), found,
       AdmissionRefusal::unnamed},
      {"junk", entity("it", EntityType::person, SourceClass::authored), found,
       AdmissionRefusal::junkName},
      {"no evidence", entity("Atlas", EntityType::project, SourceClass::work, " \n "), found,
       AdmissionRefusal::noEvidence},
      {"chrome before not found",
       entity("Atlas", EntityType::project, SourceClass::work),
       {false, true, 1, 0},
       AdmissionRefusal::evidenceIsChrome},
      {"not found",
       entity("Atlas", EntityType::project, SourceClass::work),
       {false, false, 1, 0},
       AdmissionRefusal::evidenceNotFound},
      {"media person becomes a topic", entity("Dana Kim", EntityType::person, SourceClass::media),
       found, Admit{EntityType::topic, EntityTier::candidate}},
      {"media tool keeps its type", entity("Figma", EntityType::tool, SourceClass::media), found,
       Admit{EntityType::tool, EntityTier::candidate}},
      {"address", entity("dana@example.com", EntityType::person, SourceClass::conversation), found,
       Admit{EntityType::person, EntityTier::candidate}},
      {"relational person", entity("Dana Kim", EntityType::person, SourceClass::conversation),
       found, Admit{EntityType::person, EntityTier::entity}},
      {"work person once", entity("Dana Kim", EntityType::person, SourceClass::work), found,
       Admit{EntityType::person, EntityTier::candidate}},
      {"work person with relational mentions",
       entity("Dana Kim", EntityType::person, SourceClass::work),
       {true, false, 1, 1},
       Admit{EntityType::person, EntityTier::entity}},
      {"work person in two keys",
       entity("Dana Kim", EntityType::person, SourceClass::work),
       {true, false, 2, 0},
       Admit{EntityType::person, EntityTier::entity}},
      {"navigation once", entity("Atlas", EntityType::project, SourceClass::navigation), found,
       Admit{EntityType::project, EntityTier::candidate}},
      {"navigation twice",
       entity("Atlas", EntityType::project, SourceClass::navigation),
       {true, false, 2, 0},
       Admit{EntityType::project, EntityTier::entity}},
      {"work project", entity("Atlas", EntityType::project, SourceClass::work), found,
       Admit{EntityType::project, EntityTier::entity}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntityAdmission::verdict(c.entity, c.context, 2), c.want) << c.name;
  }
  // A configured recurrence below 2 still needs two keys; above 2 it needs that many.
  DigestEntity nav = entity("Atlas", EntityType::project, SourceClass::navigation);
  EXPECT_EQ(EntityAdmission::verdict(nav, {true, false, 1, 0}, 1),
            EntityAdmission::Verdict(Admit{EntityType::project, EntityTier::candidate}));
  EXPECT_EQ(EntityAdmission::verdict(nav, {true, false, 2, 0}, 3),
            EntityAdmission::Verdict(Admit{EntityType::project, EntityTier::candidate}));
}

TEST(EntityConfidenceTest, Formula) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int64_t mentions, keys, relational;
    std::optional<double> p;
    double want;
  } cases[] = {
      {0, 0, 0, std::nullopt, 0.15},
      {20, 5, 3, std::nullopt, 1.0},
      {500, 50, 9, std::nullopt, 1.0},
      {-3, -1, -1, std::nullopt, 0.15},
      {1, 1, 0, std::nullopt, 0.28},  // 0.15 + 0.35/4.39 + 0.05 = 0.2797
      {20, 5, 3, 0.0, 0.5},
      {20, 0, 0, 0.9, 0.7},  // the mean of 0.5 and 0.9
      {20, 0, 0, 7.0, 0.75},
      {20, 5, 3, -1.0, 0.5},
      {20, 5, 3, nan, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EntityConfidence::compute(c.mentions, c.keys, c.relational, c.p), c.want)
        << c.mentions << " " << c.keys << " " << c.relational;
  }
}

}  // namespace
}  // namespace tavrel::memory
