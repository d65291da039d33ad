// The small rules the records carry beside their coding: derived defaults of construction,
// `isHeldByPerson`, `isCitable`, plan entries, and the edge cases of their rows.
#include <gtest/gtest.h>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/records/records_test_support.h"

namespace tavrel::store {
namespace {

using testing::migratedDatabase;
using testing::Samples;

TEST(ChronicleRecordTest, HeldByPersonWhenConfirmedOrDeleted) {
  struct Case {
    Provenance provenance;
    ChronicleState state;
    bool held;
  };
  for (const Case& c : {Case{Provenance::confirmed, ChronicleState::stale, true},
                        Case{Provenance::confirmed, ChronicleState::fresh, true},
                        Case{Provenance::inferred, ChronicleState::deleted, true},
                        Case{Provenance::observed, ChronicleState::deleted, true},
                        Case{Provenance::inferred, ChronicleState::fresh, false},
                        Case{Provenance::inferred, ChronicleState::stale, false},
                        Case{Provenance::observed, ChronicleState::fresh, false},
                        Case{Provenance::observed, ChronicleState::stale, false}}) {
    ChronicleRecord r = Samples<ChronicleRecord>::full();
    r.provenance = c.provenance;
    r.state = c.state;
    EXPECT_EQ(r.isHeldByPerson(), c.held) << enumText(c.provenance) << "/" << enumText(c.state);
  }
}

TEST(ChronicleRecordTest, NullTopicsReadAbsentButNullSourceIDsFail) {
  auto db = migratedDatabase();
  ChronicleRecord r = Samples<ChronicleRecord>::minimal();
  insertRecord(*db, r);
  EXPECT_EQ(fetchRecord<ChronicleRecord>(*db, "SELECT * FROM chronicle")->topicsJSON, std::nullopt);
  EXPECT_THROW(fetchRecords<ChronicleRecord>(
                   *db,
                   "SELECT id, level, period_start, period_end, summary_md, topics_json, "
                   "NULL AS source_ids, model, built_at, state, provenance FROM chronicle"),
               DecodingError);
}

TEST(FollowupRecordTest, ConstructionFillsTextKeyAndLastSeen) {
  FollowupRecord derived = FollowupRecord::make({.kind = FollowupKind::todo,
                                                 .text = "  Send the Q3 report — by Friday!! ",
                                                 .snapshotID = 1,
                                                 .createdAt = 10,
                                                 .updatedAt = 20});
  EXPECT_EQ(derived.textKey, "send the q3 report by friday");
  EXPECT_EQ(derived.lastSeenAt, 20);
  FollowupRecord given = FollowupRecord::make({.kind = FollowupKind::todo,
                                               .text = "Send it",
                                               .snapshotID = 1,
                                               .createdAt = 10,
                                               .updatedAt = 20,
                                               .textKey = "Other Key",
                                               .lastSeenAt = 5});
  EXPECT_EQ(given.textKey, "Other Key");
  EXPECT_EQ(given.lastSeenAt, 5);
}

TEST(FollowupRecordTest, StatusIsExactButDuePrecisionIsPlainText) {
  auto db = migratedDatabase(/*foreignKeys=*/false);
  FollowupRecord r = Samples<FollowupRecord>::full();
  r.owner.reset();
  insertRecord(*db, r);
  EXPECT_EQ(db->fetchInt64("SELECT owner IS NULL FROM followups"), 1);
  EXPECT_EQ(r.toJSON().find("owner"), nullptr);
  FollowupRecord read = *fetchRecord<FollowupRecord>(*db, "SELECT * FROM followups");
  EXPECT_EQ(read.status, FollowupStatus::possiblyDone);
  EXPECT_EQ(db->fetchString("SELECT status FROM followups"), "possibly_done");

  db->execute("UPDATE followups SET due_precision = 'fortnight'");
  EXPECT_EQ(fetchRecord<FollowupRecord>(*db, "SELECT * FROM followups")->duePrecision, "fortnight");
  for (const char* status : {"Open", "closed"}) {
    db->execute("UPDATE followups SET status = ?", {std::string(status)});
    EXPECT_THROW(fetchRecords<FollowupRecord>(*db, "SELECT * FROM followups"), DecodingError)
        << status;
  }
}

TEST(FollowupRecordTest, RecordsDifferingOnlyInIDAreNotEqual) {
  FollowupRecord a = Samples<FollowupRecord>::full();
  FollowupRecord b = a;
  b.id.reset();
  EXPECT_FALSE(a == b);
}

TEST(JobRecordTest, ReadsBackEqualApartFromTheAssignedID) {
  auto db = migratedDatabase();
  JobRecord job = Samples<JobRecord>::minimal();
  JobRecord written = job;
  insertRecord(*db, written);
  EXPECT_EQ(db->fetchInt64("SELECT claimed_at IS NULL AND target_id IS NULL FROM jobs"), 1);
  JobRecord read = *fetchRecord<JobRecord>(*db, "SELECT * FROM jobs");
  EXPECT_FALSE(read == job);
  job.id = read.id;
  EXPECT_EQ(read, job);
  JobRecord other = job;
  other.lastError = "x";
  EXPECT_FALSE(other == job);
}

TEST(EntityMentionRecordTest, CitableWhenLocatedAndNotMedia) {
  struct Case {
    bool located;
    std::optional<SourceClass> sourceClass;
    bool citable;
  };
  for (const Case& c : {Case{true, std::nullopt, true}, Case{true, SourceClass::navigation, true},
                        Case{true, SourceClass::media, false}, Case{false, std::nullopt, false},
                        Case{false, SourceClass::authored, false}}) {
    EntityMentionRecord m = Samples<EntityMentionRecord>::minimal();
    m.located = c.located;
    m.sourceClass = c.sourceClass;
    EXPECT_EQ(m.isCitable(), c.citable);
  }
}

TEST(EntityRecordTest, FullRowsDecodeAndAnEntityWithoutAliasesReadsEmptyArray) {
  auto db = migratedDatabase();
  db->execute(
      "INSERT INTO entities (type, canonical_name, first_seen_at, last_seen_at, normalized_key, "
      "state, is_self) VALUES ('person', 'Ana', 1, 2, 'ana', 'live', 1)");
  EntityRecord read = *fetchRecord<EntityRecord>(*db, "SELECT * FROM entities");
  EXPECT_EQ(read.aliasesJSON, "[]");
  EXPECT_EQ(read.tier, EntityTier::candidate);
  EXPECT_EQ(read.pageProvenance, Provenance::inferred);
  EXPECT_THROW(fetchRecords<EntityRecord>(*db,
                                          "SELECT id, type, canonical_name, aliases_json, "
                                          "confidence, user_locked, first_seen_at, "
                                          "last_seen_at, tier FROM entities"),
               DecodingError)
      << "page_provenance is required";
  db->execute("UPDATE entities SET tier = 'Page'");
  EXPECT_THROW(fetchRecords<EntityRecord>(*db, "SELECT * FROM entities"), DecodingError);
}

TEST(TimeRecordsTest, RuleMatchTextIsNeverParsed) {
  auto db = migratedDatabase();
  for (const char* match : {"{}", "not json", R"({"domain":"example.com"})"}) {
    TimeRuleRecord rule{.project = "P", .match = match};
    insertRecord(*db, rule);
    EXPECT_EQ(fetchRecord<TimeRuleRecord>(*db, "SELECT * FROM time_rules WHERE id = ?", {*rule.id}),
              rule);
    EXPECT_EQ(coding::decodeJSONText<TimeRuleRecord>(json::write(rule.toJSON())), rule);
  }
}

TEST(TimeRecordsTest, LedgerRowsOfOlderShapeReadWithAbsentFields) {
  auto db = migratedDatabase();
  db->execute("INSERT INTO time_ledger (started_at, ended_at, app_bundle_id) VALUES (1, 2, 'app')");
  TimeLedgerRecord read = *fetchRecord<TimeLedgerRecord>(*db, "SELECT * FROM time_ledger");
  EXPECT_EQ(read.appName, std::nullopt);
  EXPECT_EQ(read.url, std::nullopt);
  EXPECT_EQ(read.documentPath, std::nullopt);
  EXPECT_THROW(fetchRecords<TimeLedgerRecord>(*db,
                                              "SELECT id, ended_at, app_bundle_id FROM "
                                              "time_ledger"),
               DecodingError);
}

TEST(WorkRecordsTest, PlanEntriesCompareByCaseAndPayload) {
  EXPECT_EQ(WorkPlanEntry::item(7), WorkPlanEntry::item(7));
  EXPECT_FALSE(WorkPlanEntry::item(7) == WorkPlanEntry::item(8));
  EXPECT_FALSE(WorkPlanEntry::item(7) == WorkPlanEntry::added("7"));
  EXPECT_EQ(WorkPlanEntry::added("Call Ana"), WorkPlanEntry::added("Call Ana"));
}

TEST(WorkRecordsTest, OriginReadWithoutQuoteAndLinkHasThemAbsent) {
  auto db = migratedDatabase(/*foreignKeys=*/false);
  WorkItemOrigin origin = Samples<WorkItemOrigin>::full();
  insertRow(*db, "work_item_origins", origin.columnValues());
  WorkItemOrigin read = *fetchRecord<WorkItemOrigin>(
      *db, "SELECT work_item_id, app, kind, who, added_at FROM work_item_origins");
  EXPECT_EQ(read.quote, std::nullopt);
  EXPECT_EQ(read.link, std::nullopt);
  origin.quote.reset();
  origin.link.reset();
  EXPECT_EQ(read, origin);
}

TEST(WorkRecordsTest, WorkItemsReadPastTheColumnsTheRecordDoesNotCarry) {
  auto db = migratedDatabase();
  WorkItemRecord item = Samples<WorkItemRecord>::minimal();
  insertRecord(*db, item);
  db->execute("UPDATE work_items SET state = 'someday'");
  EXPECT_THROW(fetchRecords<WorkItemRecord>(*db, "SELECT * FROM work_items"), DecodingError);
  db->execute("UPDATE work_items SET state = 'waiting'");
  WorkItemRecord read = *fetchRecord<WorkItemRecord>(*db, "SELECT * FROM work_items");
  EXPECT_EQ(read.state, WorkState::waiting);
}

}  // namespace
}  // namespace tavrel::store

namespace tavrel::store {
namespace {

WorkCardRecord sampleCard() {
  return {.workItemID = 20,
          .title = "Report",
          .text = "Send the Q3 report to Ana.",
          .language = "en",
          .evidenceRev = "rev-1",
          .servedBy = "model-a",
          .policy = "p1",
          .writtenAt = 99,
          .cites = {WorkCardCite::moment(7), WorkCardCite::origin()}};
}

TEST(WorkCardRecordTest, JSONUsesFieldNamesAndNestedCites) {
  WorkCardRecord card = sampleCard();
  json::WriteOptions inOrder;
  inOrder.keyOrder = json::KeyOrder::insertion;
  EXPECT_EQ(json::write(card.toJSON(), inOrder),
            R"({"workItemID":20,"title":"Report","text":"Send the Q3 report to Ana.",)"
            R"("language":"en","evidenceRev":"rev-1","servedBy":"model-a","policy":"p1",)"
            R"("writtenAt":99,"cites":[{"moment":{"snapshotID":7}},{"origin":{}}]})");
  EXPECT_EQ(WorkCardRecord::fromJSON(card.toJSON()), card);
  card.title.reset();
  card.language.reset();
  card.servedBy.reset();
  json::Value bare = card.toJSON();
  EXPECT_EQ(bare.find("title"), nullptr);
  EXPECT_EQ(WorkCardRecord::fromJSON(bare), card);
  WorkCardRecord reordered = sampleCard();
  std::swap(reordered.cites[0], reordered.cites[1]);
  EXPECT_FALSE(reordered == sampleCard()) << "cites compare in order";
}

TEST(WorkCardRecordTest, CitesNeedExactlyOneCaseKey) {
  using Kind = DecodingError::Kind;
  for (const char* text :
       {R"({})", R"({"moment":{"snapshotID":1},"origin":{}})", R"({"elsewhere":{}})"}) {
    try {
      WorkCardCite::fromJSON(json::parse(text));
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::typeMismatch) << text;
      EXPECT_EQ(e.message(), "Invalid number of keys found, expected one.");
    }
  }
  EXPECT_EQ(WorkCardCite::fromJSON(json::parse(R"({"moment":{"snapshotID":3}})")),
            WorkCardCite::moment(3));
  try {
    WorkCardRecord::fromJSON(
        json::parse(R"({"workItemID":1,"text":"t","evidenceRev":"r","policy":"p","writtenAt":1,)"
                    R"("cites":[{"origin":{}},{"moment":{}}]})"));
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), Kind::keyNotFound);
    EXPECT_EQ(e.codingPath(), (std::vector<std::string>{"cites", "1", "moment", "snapshotID"}));
  }
  EXPECT_THROW(WorkCardRecord::fromJSON(json::parse(
                   R"({"workItemID":1,"text":"t","evidenceRev":"r","policy":"p","writtenAt":1})")),
               DecodingError)
      << "cites are required";
}

TEST(WorkCardRecordTest, CardRowsReadWithoutCitesAndCiteRowsReadOriginExactly) {
  auto db = testing::migratedDatabase(/*foreignKeys=*/false);
  WorkCardRecord card = sampleCard();
  insertRow(*db, WorkCardRecord::databaseTableName, card.columnValues());
  WorkCardRecord read = WorkCardRecord::fromRow(*db->fetchOne("SELECT * FROM work_item_cards"));
  card.cites.clear();
  EXPECT_EQ(read, card);
  WorkCardRecord partial = WorkCardRecord::fromRow(*db->fetchOne(
      "SELECT work_item_id, text, evidence_rev, policy, written_at FROM work_item_cards"));
  EXPECT_EQ(partial.title, std::nullopt);
  EXPECT_EQ(partial.servedBy, std::nullopt);

  auto cite = [&](const char* select) { return WorkCardCiteRow::fromRow(*db->fetchOne(select)); };
  WorkCardCiteRow origin =
      cite("SELECT 20 AS work_item_id, 2 AS ordinal, NULL AS snapshot_id, 1 AS origin");
  EXPECT_TRUE(origin.origin);
  EXPECT_EQ(origin.snapshotID, std::nullopt);
  EXPECT_FALSE(
      cite("SELECT 20 AS work_item_id, 1 AS ordinal, 7 AS snapshot_id, 2 AS origin").origin);
  EXPECT_EQ(json::write(origin.toJSON()), R"({"ordinal":2,"origin":true,"workItemID":20})");
  EXPECT_EQ(WorkCardCiteRow::fromJSON(origin.toJSON()), origin);
}

}  // namespace
}  // namespace tavrel::store
