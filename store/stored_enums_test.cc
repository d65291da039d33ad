#include "store/stored_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/records/records_test_support.h"
#include "store/records/work_records.h"

namespace tavrel::store {
namespace {

// Every enumeration's texts in declaration order, as the stored files hold them.
template <TextEnum E>
void expectTexts(const std::vector<std::string>& expected) {
  SCOPED_TRACE(std::string(enumTexts<E>.name));
  auto cases = enumCases<E>();
  ASSERT_EQ(cases.size(), expected.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(cases[i]), i);
    EXPECT_EQ(enumText(cases[i]), expected[i]);
    EXPECT_EQ(enumFromText<E>(expected[i]), cases[i]);
    // Exact match only: no case folding, no trimming.
    std::string upper = expected[i];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(enumFromText<E>(upper), std::nullopt) << upper;
    EXPECT_EQ(enumFromText<E>(" " + expected[i]), std::nullopt);
    EXPECT_EQ(enumFromText<E>(expected[i] + " "), std::nullopt);
  }
  EXPECT_EQ(enumFromText<E>(""), std::nullopt);
}

TEST(StoredEnumsTest, EveryEnumerationHasItsTextsInOrderAndMatchesExactly) {
  expectTexts<SnapshotSource>({"ax", "import", "call", "hook", "background_read"});
  expectTexts<DigestState>({"pending", "done", "skipped", "stale", "failed"});
  expectTexts<SessionKind>({"screen", "agent"});
  expectTexts<ChronicleLevel>({"hour", "day", "week", "month", "year"});
  expectTexts<ChronicleState>({"fresh", "stale", "deleted"});
  expectTexts<EntityType>({"person", "project", "org", "tool", "topic"});
  expectTexts<EntityRelation>({"works_on", "member_of", "uses", "discussed_with", "related"});
  expectTexts<SourceClass>({"authored", "conversation", "work", "navigation", "media"});
  expectTexts<EntityTier>({"candidate", "entity", "page"});
  expectTexts<FollowupKind>({"commitment", "todo", "blocker", "question"});
  expectTexts<FollowupStatus>({"open", "possibly_done", "done", "dismissed"});
  expectTexts<FollowupDuePrecision>({"minute", "day", "week"});
  expectTexts<WorkSourceKind>({"lane", "followup", "screen", "list", "call", "calendar", "manual"});
  expectTexts<WorkState>({"queued", "doing", "waiting", "done", "dropped", "archived"});
  expectTexts<WorkPartOfDay>({"morning", "afternoon", "evening", "any"});
  expectTexts<WorkOriginKind>({"asked", "promised", "assigned", "prep"});
  expectTexts<IdentityCategory>(
      {"role", "project", "goal", "preference", "habit", "style", "relationship", "identity"});
  expectTexts<Provenance>({"observed", "inferred", "confirmed"});
  expectTexts<WritingRuleTier>({"stated", "example", "learned", "observed"});
  expectTexts<ExclusionKind>({"app", "domain", "title_pattern"});
  expectTexts<ScheduleKind>({"reminder", "brief_morning", "brief_evening", "interval", "weekly"});
  expectTexts<JobKind>({"session_digest", "chronicle_hour", "chronicle_day", "chronicle_week",
                        "chronicle_month", "chronicle_year", "wiki_page", "identity_refresh",
                        "rebuild_stale", "vacuum", "entity_rebuild", "memory_judge",
                        "memory_review", "remask"});
  expectTexts<JobState>({"queued", "running", "done", "failed"});
  expectTexts<AttentionKind>({"deadline", "promise", "drift", "dwell", "morning", "delivery",
                              "done", "focus", "stale", "admit", "now", "pick", "move", "evening"});
  expectTexts<WorkLabel>({"real", "not_a_task", "should_have_been", "right_to_skip", "missed"});
  expectTexts<MemoryGapReason>({"no_fact_no_citation"});
  expectTexts<AttentionOutcome>({"acted", "dismissed", "ignored"});
  expectTexts<WorkEvidenceClass>({"tool_closed", "person_said", "reply_sent", "later_message",
                                  "later_message_elsewhere", "screen_artifact"});
  expectTexts<WorkSurface>({"list", "island", "notch", "toast", "plan", "chat", "mcp", "cli",
                            "tool", "sweep", "screen_list", "evidence", "stale_offer",
                            "archive_rule", "promised", "admission", "check_out", "setup"});
}

TEST(StoredEnumsTest, CaseNamesAreNotTexts) {
  EXPECT_EQ(parseSnapshotSource("imported"), std::nullopt);
  EXPECT_EQ(parseSnapshotSource("import"), SnapshotSource::imported);
  EXPECT_EQ(parseExclusionKind("titlePattern"), std::nullopt);
  EXPECT_EQ(parseScheduleKind("briefMorning"), std::nullopt);
  EXPECT_EQ(parseIdentityCategory("relation"), std::nullopt);
  EXPECT_EQ(parseFollowupStatus("possiblyDone"), std::nullopt);
}

TEST(StoredEnumsTest, DerivedProperties) {
  EXPECT_EQ(evidenceOnlySources,
            (std::array{SnapshotSource::hook, SnapshotSource::backgroundRead}));
  EXPECT_TRUE(isEvidenceOnly(SnapshotSource::backgroundRead));
  EXPECT_FALSE(isEvidenceOnly(SnapshotSource::imported));
  EXPECT_EQ(sessionKindOwnApps().size(), 1u);

  EXPECT_EQ(child(ChronicleLevel::hour), std::nullopt);
  EXPECT_EQ(child(ChronicleLevel::day), ChronicleLevel::hour);
  EXPECT_EQ(child(ChronicleLevel::week), ChronicleLevel::day);
  EXPECT_EQ(child(ChronicleLevel::month), ChronicleLevel::day);
  EXPECT_EQ(child(ChronicleLevel::year), ChronicleLevel::month);

  std::vector<int64_t> priorities;
  for (EntityType t : enumCases<EntityType>()) priorities.push_back(pagePriority(t));
  EXPECT_EQ(priorities, (std::vector<int64_t>{4, 3, 2, 1, 0}));
  EXPECT_TRUE(keyIsExclusiveToType(EntityType::person));
  EXPECT_FALSE(keyIsExclusiveToType(EntityType::org));

  EXPECT_FALSE(isTyped(EntityRelation::related));
  EXPECT_TRUE(isTyped(EntityRelation::discussedWith));

  EXPECT_EQ(weight(SourceClass::media), 0.0);
  EXPECT_FALSE(isAdmissible(SourceClass::media));
  EXPECT_EQ(weight(SourceClass::navigation), 0.2);
  EXPECT_TRUE(isAdmissible(SourceClass::navigation));
  EXPECT_EQ(weight(SourceClass::work), 0.6);
  EXPECT_EQ(weight(SourceClass::conversation), 1.0);
  EXPECT_TRUE(isRelational(SourceClass::authored));
  EXPECT_FALSE(isRelational(SourceClass::work));

  EXPECT_EQ(rank(EntityTier::page), 2);
  EXPECT_EQ(rank(admittedEntityTier), 1);
  EXPECT_EQ(rank(EntityTier::candidate), 0);
}

TEST(StoredEnumsTest, ColumnReadsRefuseUnknownTextsAndReadOptionalAbsence) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  auto row = [&](const std::string& select) { return *db.fetchOne("SELECT " + select); };

  EXPECT_EQ(coding::readColumn<JobState>(row("'running' AS state"), "state"), JobState::running);
  for (const char* select : {"'Running' AS state", "'running ' AS state", "'bogus' AS state",
                             "NULL AS state", "3 AS state", "1 AS other"}) {
    EXPECT_THROW(coding::readColumn<JobState>(row(select), "state"), DecodingError) << select;
  }
  try {
    coding::readColumn<JobKind>(row("'bogus_kind' AS kind"), "kind");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_NE(e.description().find("\"kind\""), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("bogus_kind"), std::string::npos) << e.description();
  }

  EXPECT_EQ(
      coding::readColumn<std::optional<SourceClass>>(row("NULL AS source_class"), "source_class"),
      std::nullopt);
  EXPECT_EQ(coding::readColumn<std::optional<SourceClass>>(row("1 AS other"), "source_class"),
            std::nullopt);
  EXPECT_EQ(coding::readColumn<std::optional<SourceClass>>(row("'media' AS source_class"),
                                                           "source_class"),
            SourceClass::media);
  EXPECT_THROW(coding::readColumn<std::optional<SourceClass>>(row("'Media' AS source_class"),
                                                              "source_class"),
               DecodingError);
}

TEST(StoredEnumsTest, BindsAsItsStoredText) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  EXPECT_EQ(db.fetchString("SELECT ?", {storedValue(WorkState::waiting)}), "waiting");
  EXPECT_EQ(db.fetchInt64("SELECT ? IS NULL", {storedValue(std::optional<WorkState>())}), 1);
  EXPECT_EQ(json::write(json::Value(enumText(EntityRelation::discussedWith))),
            "\"discussed_with\"");
}

// A stored text outside an enumeration fails the whole fetch: no row is skipped.
TEST(StoredEnumsTest, UnknownJobKindFailsTheFetchInsteadOfSkippingTheRow) {
  auto db = testing::migratedDatabase();
  db->execute(
      "INSERT INTO jobs (kind, state, attempts, run_after) VALUES ('vacuum', 'queued', 0, 0), "
      "('defragment', 'queued', 0, 0)");
  EXPECT_THROW(fetchRecords<JobRecord>(*db, "SELECT * FROM jobs ORDER BY id"), DecodingError);
}

}  // namespace
}  // namespace tavrel::store
