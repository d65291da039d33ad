#include "memory/memory_views.h"

#include <gtest/gtest.h>

#include "memory/digest/digest_refusals.h"
#include "memory/write_replay_report.h"

namespace tavrel::memory {
namespace {

TEST(MemoryViewsTest, DefaultsAndFieldWiseEquality) {
  const WikiEntry entry{.id = 7, .name = "Ada", .type = store::EntityType::person};
  EXPECT_FALSE(entry.summaryLine);
  EXPECT_FALSE(entry.pageBuiltAt);
  EXPECT_FALSE(entry.pageSourcesDeletedAt);

  const WikiRelation r1{.entityID = 1, .name = "Tavrel"};
  const WikiRelation r2{.entityID = 2, .name = "Lisbon"};
  const WikiPageView a{.entry = entry, .related = {r1, r2}};
  WikiPageView b = a;
  EXPECT_EQ(a, b);
  b.related = {r2, r1};  // order counts
  EXPECT_NE(a, b);

  EXPECT_EQ(EntityRebuildReport{}, (EntityRebuildReport{0, 0, 0, 0, 0, 0, 0, 0, 0, {}}));
}

TEST(RefusalsTest, CasesAndStoredNames) {
  EXPECT_EQ(enumTexts<AdmissionRefusal>.texts.size(), 6u);
  EXPECT_EQ(enumText(AdmissionRefusal::evidenceIsChrome), "evidenceIsChrome");
  EXPECT_EQ(enumText(LinkRefusal::untypedRelation), "untypedRelation");
  EXPECT_EQ(enumFromText<DigestSkipReason>("tooLittleText"), DigestSkipReason::tooLittleText);
  EXPECT_EQ(enumFromText<DigestSkipReason>("toolittletext"), std::nullopt);
  EXPECT_EQ(enumFromText<DigestSkipReason>("too_little_text"), std::nullopt);
  EXPECT_EQ(enumFromText<AdmissionRefusal>("evidence"), std::nullopt);
}

TEST(WriteReplayReportTest, FreshReportAndTheFailureCap) {
  WriteReplayReport fresh = WriteReplayReport::fresh("ms-0a1b2c3d");
  EXPECT_EQ(fresh, WriteReplayReport::fresh("ms-0a1b2c3d"));
  EXPECT_NE(fresh, WriteReplayReport::fresh("ms-ffffffff"));
  EXPECT_EQ(fresh.sessions, 0);
  EXPECT_TRUE(fresh.factsByKind.empty());
  EXPECT_FALSE(fresh.servedBy);

  for (int i = 0; i < 25; ++i) fresh.addFailure("session " + std::to_string(i) + ": failed");
  EXPECT_EQ(fresh.sessionsFailed, 25);
  ASSERT_EQ(fresh.failures.size(), 20u);
  EXPECT_EQ(fresh.failures.front(), "session 0: failed");
  EXPECT_EQ(fresh.failures.back(), "session 19: failed");
  EXPECT_EQ(WriteReplayProgress{}, (WriteReplayProgress{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tavrel::memory
