#include "memory/work/work_context_writer.h"

#include <gtest/gtest.h>

#include "store/snapshots/snapshots.h"
#include "store/work/work_completions.h"
#include "store/work/work_context.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

using namespace store::worktest;

constexpr int64_t kNow = 100 * kDay;
const std::string kInvoiceTitle = "Send invoice-2024.pdf to the landlord";
const std::string kSentText = "invoice-2024.pdf was sent to the landlord this morning";

struct WriterFixture {
  FileStore file;
  store::TavrelStore& db() { return *file; }

  int64_t item(const std::string& title, int64_t createdAt = kNow - 10 * kDay,
               const std::string& key = "") {
    static int next = 0;
    return addItem(db(), {.key = key.empty() ? "manual:" + std::to_string(++next) : key,
                          .title = title,
                          .createdAt = createdAt});
  }
  store::SnapshotRecord snapshot(const std::string& text, int64_t at,
                                 std::optional<std::string> title = std::nullopt) {
    auto record = store::SnapshotRecord::make({.capturedAt = at,
                                               .appBundleID = "com.example.mail",
                                               .appName = "Mail",
                                               .windowTitle = title,
                                               .text = text});
    record.id = store::insertSnapshot(db(), record);
    return record;
  }
  int64_t evidenceRows(int64_t item) {
    return scalar(
        db(), "SELECT COUNT(*) FROM work_completions WHERE work_item_id = " + std::to_string(item));
  }
};

TEST(WorkContextWriterTest, NothingToDo) {
  WriterFixture f;
  WorkContextWriter writer(f.db());
  EXPECT_EQ(writer.run({}, kNow), WorkContextWriter::Outcome{});
  auto s = f.snapshot(kSentText, kNow - kHour);
  EXPECT_EQ(writer.run({s}, kNow), WorkContextWriter::Outcome{});
}

TEST(WorkContextWriterTest, RecordsEvidenceAndContextOnce) {
  WriterFixture f;
  int64_t task = f.item(kInvoiceTitle);
  auto old = f.snapshot(kSentText, kNow - 20 * kDay);  // before the task was touched
  auto s = f.snapshot(kSentText, kNow - kHour);
  WorkContextWriter writer(f.db());
  auto first = writer.run({old, s}, kNow);
  EXPECT_EQ(first.itemsRead, 1);
  EXPECT_EQ(first.evidenceRecorded, 1);
  EXPECT_EQ(first.attached, 2);
  EXPECT_EQ(first.attachedByRule, (std::map<std::string, int64_t>{{"identifier", 2}}));
  EXPECT_EQ(
      text(f.db(), "SELECT evidence_ref FROM work_completions WHERE work_item_id = ?", {task}),
      "snapshot:" + std::to_string(*s.id));
  EXPECT_EQ(text(f.db(), "SELECT rule FROM work_completions"), "verb");
  EXPECT_EQ(text(f.db(), "SELECT kind FROM work_item_context LIMIT 1"), "document");
  // The same evidence again is not counted; the context rows are refreshed.
  auto again = writer.run({s}, kNow + 1);
  EXPECT_EQ(again.evidenceRecorded, 0);
  EXPECT_EQ(again.attached, 1);
  EXPECT_EQ(f.evidenceRows(task), 1);
  EXPECT_EQ(scalar(f.db(), "SELECT COUNT(*) FROM work_item_context"), 2);
}

TEST(WorkContextWriterTest, QuietAfterThePersonsWord) {
  struct Case {
    int64_t rejectedAgo;
    int64_t recorded;
  };
  for (Case c : {Case{23 * kHour, 0}, Case{24 * kHour, 1}}) {
    WriterFixture f;
    int64_t task = f.item(kInvoiceTitle);
    auto earlier = f.snapshot("unrelated", kNow - 30 * kHour);
    int64_t row = store::recordCompletion(f.db(), task, earlier.id, 0.85, "verb", "w", false,
                                          kNow - 30 * kHour);
    store::answerCompletion(f.db(), row, "rejected", kNow - c.rejectedAgo);
    auto s = f.snapshot(kSentText, kNow - kHour);
    auto out = WorkContextWriter(f.db()).run({s}, kNow);
    EXPECT_EQ(out.evidenceRecorded, c.recorded) << c.rejectedAgo;
  }
}

TEST(WorkContextWriterTest, NeverOnTheLastCompletionsSnapshot) {
  WriterFixture f;
  int64_t task = f.item(kInvoiceTitle);
  auto s = f.snapshot(kSentText, kNow - kHour);
  store::recordCompletion(f.db(), task, s.id, 0.85, "verb", "w", false, kNow - 2 * kHour);
  auto out = WorkContextWriter(f.db()).run({s}, kNow);
  EXPECT_EQ(out.evidenceRecorded, 0);
  EXPECT_EQ(f.evidenceRows(task), 1);
}

TEST(WorkContextWriterTest, CounterpartGivesContextButNoEvidence) {
  WriterFixture f;
  int64_t task = f.item("Send the signed lease");
  exec(f.db(), "INSERT INTO work_item_origins (work_item_id, app, kind, who, added_at) VALUES (" +
                   std::to_string(task) + ", 'Mail', 'asked', ' Anna Petrova ', 1)");
  auto s = f.snapshot("Anna Petrova: the lease was sent", kNow - kHour);
  auto out = WorkContextWriter(f.db()).run({s}, kNow);
  EXPECT_EQ(out.attachedByRule, (std::map<std::string, int64_t>{{"counterpart", 1}}));
  EXPECT_EQ(out.evidenceRecorded, 0);
  EXPECT_EQ(text(f.db(), "SELECT why FROM work_item_context"),
            "Anna Petrova is here, and this is owed to them.");
}

TEST(WorkContextWriterTest, KeepsTheDeckWithPinnedRows) {
  WriterFixture f;
  int64_t task = f.item("Prepare the kestrel falcon migration");
  std::vector<int64_t> rows;
  for (int i = 0; i < 15; ++i) {
    auto s = f.snapshot("filler " + std::to_string(i), kNow - 5 * kDay + i);
    rows.push_back(store::attachWorkContext(f.db(), {.workItemID = task,
                                                     .snapshotID = *s.id,
                                                     .kind = "page",
                                                     .why = "w",
                                                     .rule = "words",
                                                     .confidence = 0.65,
                                                     .addedAt = kNow - 5 * kDay + i}));
  }
  store::pinWorkContext(f.db(), rows[0], true);
  store::pinWorkContext(f.db(), rows[1], true);
  auto s = f.snapshot("kestrel falcon plan", kNow - kHour);
  auto out = WorkContextWriter(f.db()).run({s}, kNow);
  EXPECT_EQ(out.attached, 1);
  EXPECT_EQ(out.trimmed, 4);
  auto kept = store::workContextForItem(f.db(), task, -1);
  ASSERT_EQ(kept.size(), 12u);
  int pinned = 0;
  for (const auto& r : kept) pinned += r.pinned ? 1 : 0;
  EXPECT_EQ(pinned, 2);
  // The 10 unpinned rows kept are the newest: the new one and rows 6 to 14.
  for (const auto& r : kept) {
    if (!r.pinned && r.snapshotID != *s.id) {
      EXPECT_GE(r.addedAt, kNow - 5 * kDay + 6);
    }
  }
}

TEST(WorkContextWriterTest, ReadsAtMostOnePassOfTasks) {
  WriterFixture f;
  for (int i = 0; i < 205; ++i) f.item("Task number " + std::to_string(i));
  auto s = f.snapshot("nothing relevant", kNow - kHour);
  EXPECT_EQ(WorkContextWriter(f.db()).run({s}, kNow).itemsRead, 200);
}

TEST(WorkContextTargetsTest, UsableNames) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  \n", std::nullopt},
      {"anna@example.org", std::nullopt},
      {"[Anna]", std::nullopt},
      {"<Anna>", std::nullopt},
      {"\u2039Anna\u203A", std::nullopt},
      {"-", std::nullopt},
      {"A", std::nullopt},
      {"7", std::nullopt},
      {" Anna Petrova ", "Anna Petrova"},
      {"Jo", "Jo"},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkContextTargets::usableName(c.name), c.want);
}

}  // namespace
}  // namespace tavrel::memory
