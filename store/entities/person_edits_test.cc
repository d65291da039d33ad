#include "store/entities/person_edits.h"

#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

TEST(PersonSummaryLine, FirstTextLineWithoutMarkers) {
  struct Case {
    std::string page;
    std::optional<std::string> line;
  };
  const std::string long250(250, 'x');
  const Case cases[] = {
      {"# Ana\n- > \"Leads Atlas\"\nmore", "\"Leads Atlas\""},
      {"# Only\n## Headings", std::nullopt},
      {"```\ncode line\n```", "code line"},
      {"<!-- note -->\n\t  * + text", "text"},
      {long250, std::string(200, 'x') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(personSummaryLine(c.page), c.line) << c.page;
}

class PersonEditsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }

  int64_t chronicle(ChronicleLevel level, int64_t start, int64_t end, const std::string& sources,
                    const std::string& state = "fresh",
                    const std::string& provenance = "inferred") {
    exec(store(),
         "INSERT INTO chronicle (level, period_start, period_end, summary_md, source_ids, model, "
         "built_at, state, provenance) VALUES (?, ?, ?, 'summary', ?, 'm', 1, ?, ?)",
         {std::string(enumText(level)), start, end, sources, state, provenance});
    return scalar(store(), "SELECT MAX(id) FROM chronicle");
  }
  bool exists(int64_t id) {
    return scalar(store(), "SELECT COUNT(*) FROM chronicle WHERE id = ?", {id}) == 1;
  }
};

TEST_F(PersonEditsTest, PagesBelongToThePersonUntilReleased) {
  const int64_t id = addEntity(store(), EntityType::person, "Ana");  // a candidate
  EXPECT_EQ(
      testing::storeErrorOf([&] { writeEntityPageByPerson(store(), id, " \n\n ", 5); }).reason(),
      "a page needs some text; delete the entity instead");
  EXPECT_EQ(testing::storeErrorOf([&] { writeEntityPageByPerson(store(), 404, "x", 5); }).kind(),
            StoreError::Kind::notFound);
  writeEntityPageByPerson(store(), id, "\n# Ana\nLeads the launch.\n\n", 5);
  auto row = entity(store(), id);
  EXPECT_EQ(row->pageMD, "# Ana\nLeads the launch.");
  EXPECT_EQ(row->tier, EntityTier::page);
  EXPECT_TRUE(row->userLocked);
  EXPECT_EQ(row->pageProvenance, Provenance::confirmed);
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT summary_line FROM entities WHERE id = ?", {id});
  }),
            "Leads the launch.");

  setEntityLocked(store(), id, true);
  EXPECT_EQ(
      testing::storeErrorOf([&] { setEntityLocked(store(), id, false); }).reason(),
      "You wrote this page, so it stays locked. Write this page again to hand it back first.");
  EXPECT_FALSE(keepEntityPage(store(), id));
  exec(store(), "UPDATE entities SET page_sources_deleted_at = 9 WHERE id = ?", {id});
  EXPECT_TRUE(keepEntityPage(store(), id));

  EXPECT_TRUE(releaseEntityPage(store(), id));
  EXPECT_FALSE(releaseEntityPage(store(), id));
  row = entity(store(), id);
  EXPECT_EQ(row->tier, EntityTier::entity);
  EXPECT_TRUE(row->userLocked);
  EXPECT_EQ(row->pageMD, std::nullopt);
  EXPECT_EQ(scalar(store(), "SELECT mentions_since_build FROM entities WHERE id = ?", {id}), 3);
  setEntityLocked(store(), id, false);
  EXPECT_FALSE(entity(store(), id)->userLocked);
}

TEST_F(PersonEditsTest, ChronicleSummariesDeleteKeepAndRelease) {
  const int64_t hour = chronicle(ChronicleLevel::hour, 0, 3'599'999, "[1]");
  const int64_t day =
      chronicle(ChronicleLevel::day, 0, 86'399'999, "[" + std::to_string(hour) + "]");
  EXPECT_EQ(testing::storeErrorOf([&] {
              writeChronicleSummaryByPerson(store(), ChronicleLevel::hour, 0, "  ", 1);
            }).reason(),
            "a summary needs some text; delete it instead");

  exec(store(),
       "INSERT INTO jobs (kind, state, attempts, run_after) VALUES "
       "('rebuild_stale', 'running', 0, 1)");
  EXPECT_TRUE(deleteChronicleSummary(store(), ChronicleLevel::hour, 0, 7));
  EXPECT_TRUE(deleteChronicleSummary(store(), ChronicleLevel::hour, 0, 8));
  EXPECT_FALSE(deleteChronicleSummary(store(), ChronicleLevel::hour, 42, 8));
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs WHERE state = 'queued'"), 1);
  EXPECT_EQ(scalar(store(), "SELECT state = 'stale' FROM chronicle WHERE id = ?", {day}), 1);
  EXPECT_EQ(testing::storeErrorOf([&] {
              writeChronicleSummaryByPerson(store(), ChronicleLevel::hour, 0, "mine", 9);
            }).kind(),
            StoreError::Kind::notFound);
  EXPECT_TRUE(releaseChronicle(store(), ChronicleLevel::hour, 0));
  writeChronicleSummaryByPerson(store(), ChronicleLevel::hour, 0, " mine ", 9);
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT summary_md || provenance || state FROM chronicle WHERE id = ?",
                          {hour});
  }),
            "mineconfirmedfresh");
  EXPECT_FALSE(keepChronicleSummary(store(), ChronicleLevel::hour, 0, 10));
  exec(store(), "UPDATE chronicle SET state = 'stale' WHERE id = ?", {hour});
  EXPECT_TRUE(keepChronicleSummary(store(), ChronicleLevel::hour, 0, 10));
}

TEST_F(PersonEditsTest, NothingUnderRemovesUpwardOnly) {
  const int64_t h1 = chronicle(ChronicleLevel::hour, 0, 10, "[1]", "deleted");
  const int64_t h2 = chronicle(ChronicleLevel::hour, 20, 30, "[2]", "deleted");
  const int64_t day = chronicle(ChronicleLevel::day, 0, platform::kDayMs - 1,
                                "[" + std::to_string(h1) + "," + std::to_string(h2) + "]");
  const std::string cites = "[" + std::to_string(day) + "]";
  const int64_t week = chronicle(ChronicleLevel::week, 0, 7 * platform::kDayMs - 1, cites);
  const int64_t month =
      chronicle(ChronicleLevel::month, 0, 30 * platform::kDayMs - 1, cites, "fresh",
                "confirmed");  // the person's: stays
  // Another day with no hours and no sources stays; one citing a vanished hour goes.
  const int64_t bare =
      chronicle(ChronicleLevel::day, 10 * platform::kDayMs, 11 * platform::kDayMs - 1, "[]");
  const int64_t orphan =
      chronicle(ChronicleLevel::day, 12 * platform::kDayMs, 13 * platform::kDayMs - 1, "[999]");

  EXPECT_FALSE(removeChronicleWithNothingUnder(store(), ChronicleLevel::hour, 0));
  EXPECT_TRUE(removeChronicleWithNothingUnder(store(), ChronicleLevel::day, 0));
  EXPECT_FALSE(exists(day));
  EXPECT_FALSE(exists(week));  // only deleted (here: no) days left under it, and it cited one
  EXPECT_TRUE(exists(month));
  EXPECT_TRUE(exists(h1) && exists(h2));
  EXPECT_FALSE(
      removeChronicleWithNothingUnder(store(), ChronicleLevel::day, 10 * platform::kDayMs));
  EXPECT_TRUE(exists(bare));
  EXPECT_TRUE(removeChronicleWithNothingUnder(store(), ChronicleLevel::day, 12 * platform::kDayMs));
  EXPECT_FALSE(exists(orphan));
}

}  // namespace
}  // namespace tavrel::store
