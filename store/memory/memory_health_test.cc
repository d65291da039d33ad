#include "store/memory/memory_health.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/civil_days.h"
#include "store/entities/entity_test_support.h"
#include "store/labels/decision_labels.h"
#include "store/memory/fact_review.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/gold_labels.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace memtest;
using enttest::addEntity;

constexpr int64_t kNowMemoryHealth = 100 * platform::kDayMs;

// One number from the system's sqlite3 shell, reading the file on its own.
int64_t shellCount(const std::string& path, const std::string& sql) {
  std::string command = "sqlite3 -readonly '" + path + "' \"" + sql + "\" 2>&1";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return std::stoll(text);
}

TEST(MemoryHealth, AnEmptyDatabase) {
  FileStore store;
  MemoryHealth h = memoryHealth(*store, kNowMemoryHealth, std::nullopt);
  MemoryHealth want;
  want.databaseBytes =
      shellCount(store.path(), "PRAGMA page_size") * shellCount(store.path(), "PRAGMA page_count");
  EXPECT_GT(want.databaseBytes, 0);
  EXPECT_EQ(h, want);
  EXPECT_EQ(junkNamedEntityCount(*store), 0);
}

TEST(MemoryHealth, CountsMatchAnIndependentReaderAndTheEdgeCases) {
  FileStore store;
  int64_t session = addSession(*store);
  addSession(*store, 2);
  exec(*store, "UPDATE sessions SET digest_state = 'done' WHERE id = ?", {session});
  int64_t snap = addSnapshot(*store, session, "Tea with Ana at the harbor");
  int64_t doomed = addSnapshot(*store, session, "A moment that goes away");
  FactEvidenceRecord e;
  e.snapshotID = snap;
  e.textHash = TextHash::sha256("Tea with Ana at the harbor");
  e.length = 3;
  auto fact = [&](const std::string& key, FactKind kind, FactState state, bool evidence,
                  std::optional<std::string> policy = std::nullopt) {
    FactRecord f = makeFact(key, session, state);
    f.kind = kind;
    f.policyVersion = policy;
    return insertFact(
        *store, f,
        evidence ? std::vector<FactEvidenceRecord>{e} : std::vector<FactEvidenceRecord>{});
  };
  int64_t warmTea = fact("tea", FactKind::fact, FactState::warm, true, "v1");
  int64_t coldTea = fact("tea", FactKind::fact, FactState::cold, true);
  fact("tea", FactKind::decision, FactState::hot, true, "v1");
  fact("", FactKind::fact, FactState::warm, true);
  fact("", FactKind::fact, FactState::warm, true);
  fact("refused", FactKind::fact, FactState::refused, false);
  fact("bare", FactKind::fact, FactState::gone, false);
  fact("lost", FactKind::fact, FactState::warm, false);

  stickFollowup(*store, makeFollowup("Call Ana", snap));
  int64_t orphan = stickFollowup(*store, makeFollowup("Orphan", doomed)).id;
  int64_t closed = stickFollowup(*store, makeFollowup("Closed orphan", doomed)).id;
  setFollowupStatus(*store, closed, FollowupStatus::done, 5);
  store->dbQueue().writeWithoutTransaction([&](platform::Database& db) {
    db.execute("PRAGMA foreign_keys = OFF");
    db.execute("DELETE FROM snapshots WHERE id = ?", {doomed});
    db.execute("PRAGMA foreign_keys = ON");
  });
  (void)orphan;

  int64_t lonely =
      addEntity(*store, EntityType::person, "Lonely Lou", kNowMemoryHealth - 31 * platform::kDayMs);
  int64_t linked =
      addEntity(*store, EntityType::person, "Linked Lee", kNowMemoryHealth - 31 * platform::kDayMs);
  addEntity(*store, EntityType::person, "Recent Rae", kNowMemoryHealth - 29 * platform::kDayMs);
  int64_t self = addEntity(*store, EntityType::person, "Mira Lind", kNowMemoryHealth);
  addEntity(*store, EntityType::project, "PR #42", kNowMemoryHealth);
  exec(*store, "INSERT INTO fact_links (fact_id, entity_id, relation) VALUES (?, ?, 'mentions')",
       {coldTea, lonely});
  exec(*store, "INSERT INTO fact_links (fact_id, entity_id, relation) VALUES (?, ?, 'mentions')",
       {warmTea, linked});
  exec(*store, "UPDATE entities SET page_md = '# Lou', page_built_at = ? WHERE id = ?",
       {kNowMemoryHealth - 7 * platform::kDayMs, lonely});
  exec(*store, "UPDATE entities SET page_md = '# Lee', page_built_at = ? WHERE id = ?",
       {kNowMemoryHealth - 7 * platform::kDayMs - 1, linked});
  exec(*store, "UPDATE entities SET page_md = '' WHERE id = ?", {self});
  exec(*store, "UPDATE entities SET is_self = 1, aliases_json = ? WHERE id = ?",
       {std::string(R"(["Mira","M. Lind, PhD"])"), self});

  auto label = [&](const std::string& source, const std::string& state) {
    return insertDecisionLabel(
        *store,
        DecisionLabelRecord{.role = "memory_select", .state = state, .labelSource = source});
  };
  label("model", "fresh");
  int64_t judged = label("model", "fresh");
  setDecisionLabelVerdict(*store, judged, JudgeVerdict::confirmed, std::nullopt, "j", std::nullopt,
                          1);
  label("replay", "fresh");
  label("model", "stale");
  upsertGoldLabel(*store, MemoryGoldLabelRecord{.snapshotID = snap,
                                                .textHash = "h",
                                                .length = 3,
                                                .kind = "fact",
                                                .labelSource = "human"});
  recordMemoryReview(*store, MemoryReviewRecord{.startedAt = 5, .finishedAt = 6});
  int64_t newest = recordMemoryReview(*store, MemoryReviewRecord{.startedAt = 7, .finishedAt = 8});

  const std::filesystem::path backups =
      std::filesystem::path(store.path()).parent_path() / "backups";
  std::filesystem::create_directories(backups / "nested.sqlite");
  for (const char* name : {"one.sqlite", "one.sqlite-wal", "notes.txt", "UPPER.SQLITE"})
    std::ofstream(backups / name) << "x";

  MemoryHealth h = memoryHealth(*store, kNowMemoryHealth, backups.string());
  const std::string& path = store.path();
  exec(*store, "PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(h.snapshots, shellCount(path, "SELECT COUNT(*) FROM snapshots"));
  EXPECT_EQ(h.sessionsByDigestState, (std::map<std::string, int64_t>{{"done", 1}, {"pending", 1}}));
  EXPECT_EQ(h.factsByState,
            (std::map<std::string, int64_t>{
                {"cold", 1}, {"gone", 1}, {"hot", 1}, {"refused", 1}, {"warm", 4}}));
  EXPECT_EQ(h.liveFactsByKind, (std::map<std::string, int64_t>{{"decision", 1}, {"fact", 5}}));
  EXPECT_EQ(h.duplicateLiveFacts, 1);
  EXPECT_EQ(h.liveFactsWithoutEvidence, 1);
  EXPECT_EQ(h.factsByPolicyVersion, (std::map<std::string, int64_t>{{"(none)", 4}, {"v1", 2}}));
  EXPECT_EQ(h.followupsByStatus, (std::map<std::string, int64_t>{{"done", 1}, {"open", 2}}));
  EXPECT_EQ(h.orphanFollowups, 1);
  EXPECT_EQ(h.entities, shellCount(path, "SELECT COUNT(*) FROM entities"));
  EXPECT_EQ(h.entitiesByTier, (std::map<std::string, int64_t>{{"candidate", 5}}));
  EXPECT_EQ(h.entitiesWithoutFacts, 1);
  // The comma inside one alias counts as a further piece.
  EXPECT_EQ(h.selfEntity, "Mira Lind (+3 aliases)");
  EXPECT_EQ(h.pages, 2);
  EXPECT_EQ(h.pagesOlderThanWeek, 1);
  EXPECT_EQ(h.decisionLabels, 3);
  EXPECT_EQ(h.unjudgedLabels, 1);
  EXPECT_EQ(h.goldLabelsBySource, (std::map<std::string, int64_t>{{"human", 1}}));
  ASSERT_TRUE(h.lastReview);
  EXPECT_EQ(h.lastReview->id, newest);
  EXPECT_EQ(h.backups, 2);  // one.sqlite and the folder named nested.sqlite
  EXPECT_EQ(junkNamedEntityCount(*store), 1);

  // The same figures from the sqlite3 shell, by statements of its own.
  EXPECT_EQ(h.duplicateLiveFacts,
            shellCount(path,
                       "SELECT COUNT(*) FROM facts a WHERE a.state IN ('warm','hot','cold') "
                       "AND a.text_key <> '' AND EXISTS (SELECT 1 FROM facts b WHERE "
                       "b.kind = a.kind AND b.text_key = a.text_key AND b.id < a.id AND "
                       "b.state IN ('warm','hot','cold'))"));
  EXPECT_EQ(h.liveFactsWithoutEvidence,
            shellCount(path,
                       "SELECT COUNT(*) FROM facts WHERE state IN ('warm','hot','cold') "
                       "AND id NOT IN (SELECT fact_id FROM fact_evidence)"));
  EXPECT_EQ(h.orphanFollowups,
            shellCount(path,
                       "SELECT COUNT(*) FROM followups WHERE status = 'open' AND "
                       "snapshot_id NOT IN (SELECT id FROM snapshots)"));
  EXPECT_EQ(h.unjudgedLabels,
            shellCount(path,
                       "SELECT COUNT(*) FROM decision_labels WHERE state = 'fresh' AND "
                       "judge_verdict IS NULL AND label_source IN ('model', 'judge', 'user')"));

  EXPECT_EQ(memoryHealth(*store, kNowMemoryHealth, (backups / "missing").string()).backups, 0);
}

TEST(MemoryHealth, SelfEntityWithoutAliases) {
  auto store = TavrelStore::inMemory();
  int64_t id = addEntity(*store, EntityType::person, "Mira");
  exec(*store, "UPDATE entities SET is_self = 1 WHERE id = ?", {id});
  EXPECT_EQ(memoryHealth(*store, kNowMemoryHealth, std::nullopt).selfEntity, "Mira (+0 aliases)");
}

TEST(DatabaseBackups, RotationKeepsTheAskedNumberAndCopiesReplaceTheirTarget) {
  FileStore store;
  addSnapshot(*store, addSession(*store), "Something worth keeping");
  const std::filesystem::path folder =
      std::filesystem::path(store.path()).parent_path() / "backups";
  EXPECT_THROW(backupDatabase(*store, 0, 1), StoreError);
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::vector<std::string> made;
  for (int64_t i = 0; i < 3; ++i) made.push_back(backupDatabase(*store, 2, 1000 + i));
  int64_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);
  EXPECT_TRUE(std::filesystem::exists(made.back()));
  EXPECT_EQ(shellCount(made.back(), "SELECT COUNT(*) FROM snapshots"), 1);
  EXPECT_EQ(memoryHealth(*store, kNowMemoryHealth, folder.string()).backups, 2);

  const std::string copy =
      (std::filesystem::path(store.path()).parent_path() / "plan.sqlite").string();
  std::ofstream(copy) << "an old file";
  copyDatabase(*store, copy);
  EXPECT_EQ(shellCount(copy, "SELECT COUNT(*) FROM snapshots"), 1);

  auto memory = TavrelStore::inMemory();
  EXPECT_THROW(backupDatabase(*memory, 1, 1), StoreError);
}

}  // namespace
}  // namespace tavrel::store
