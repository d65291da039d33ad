#include "memory/work/work_screen_list_apply.h"

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_items.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

namespace SL = WorkScreenLists;
using SL::App;
using namespace store::worktest;

constexpr int64_t kApplyNow = 1'740'000'000'000;
constexpr const char* kToday = "2025-02-19";

int64_t listSnapshot(store::TavrelStore& store, std::string bundle, std::string text,
                     std::optional<std::string> domain = std::nullopt) {
  return store::insertSnapshot(store, store::SnapshotRecord::make({.capturedAt = kApplyNow - 1000,
                                                                   .appBundleID = bundle,
                                                                   .appName = "App",
                                                                   .domain = domain,
                                                                   .text = text}));
}

SL::Row row(std::string title, bool completed = false, bool today = false, bool byRule = true) {
  return {std::move(title), std::nullopt, std::nullopt, completed, today, byRule};
}

int64_t count(store::TavrelStore& s, const std::string& sql) { return scalar(s, sql); }

TEST(WorkScreenListApplyTest, ClosesARuledTickWithTheCloseRecord) {
  FileStore file;
  const char* todoist = "Uncomplete task\nWrite report\nComplete task\nPay rent\n";
  int64_t snap = listSnapshot(*file, "com.todoist.mac.Todoist", todoist);
  int64_t item = addItem(*file, {.key = SL::key(App::todoist, "Write report"),
                                 .title = "Write report",
                                 .sourceKind = "list"});
  auto rows = SL::readByRule(SL::Reader::rules(App::todoist), todoist, kApplyNow, "");
  ASSERT_TRUE(rows);
  auto outcome = SL::apply(*rows, App::todoist, snap, *file, kApplyNow, kToday);
  EXPECT_EQ(outcome, (SL::Outcome{1, 0, 1, 0}));  // Pay rent added, Write report closed
  EXPECT_EQ(text(*file, "SELECT state FROM work_items WHERE id = ?", {item}), "done");
  EXPECT_EQ(text(*file,
                 "SELECT closed_by || '|' || surface || '|' || evidence_class || '|' || "
                 "evidence_ref || '|' || evidence_at || '|' || rule || '|' || why FROM "
                 "work_completions WHERE work_item_id = ?",
                 {item}),
            "tool|screen_list|tool_closed|snapshot:" + std::to_string(snap) + "|" +
                std::to_string(kApplyNow - 1000) + "|todoist|Ticked in Todoist.");
}

TEST(WorkScreenListApplyTest, TicksThatDoNotClose) {
  FileStore file;
  int64_t item = addItem(*file, {.key = SL::key(App::todoist, "Write report"),
                                 .title = "Write report",
                                 .sourceKind = "list"});
  // The stored window is gone.
  EXPECT_EQ(SL::apply({row("Write report", true)}, App::todoist, 404, *file, kApplyNow, kToday),
            SL::Outcome{});
  // A model's tick.
  int64_t snap = listSnapshot(*file, "com.todoist.mac.Todoist", "Uncomplete task\nWrite report\n");
  EXPECT_EQ(SL::apply({row("Write report", true, false, false)}, App::todoist, snap, *file,
                      kApplyNow, kToday),
            SL::Outcome{});
  // A ticked row whose task is not on the list.
  EXPECT_EQ(SL::apply({row("Unknown task", true)}, App::todoist, snap, *file, kApplyNow, kToday),
            SL::Outcome{});
  EXPECT_EQ(text(*file, "SELECT state FROM work_items WHERE id = ?", {item}), "queued");
  EXPECT_EQ(count(*file, "SELECT COUNT(*) FROM work_items"), 1);
}

TEST(WorkScreenListApplyTest, AddsUpdatesAndSchedulesOnce) {
  FileStore file;
  int64_t snap = listSnapshot(*file, "com.microsoft.to-do-mac", "List options\nMy Day\n");
  SL::Row onMyDay = row("Call Anna", false, true);
  EXPECT_EQ(
      SL::apply({onMyDay, row("call anna!")}, App::microsoftTodo, snap, *file, kApplyNow, kToday),
      (SL::Outcome{1, 1, 0, 1}));
  EXPECT_EQ(SL::apply({onMyDay}, App::microsoftTodo, snap, *file, kApplyNow + 1, kToday),
            (SL::Outcome{0, 1, 0, 0}));
  EXPECT_EQ(count(*file, "SELECT COUNT(*) FROM work_items"), 1);
  EXPECT_EQ(text(*file, "SELECT why || '|' || rule || '|' || kind FROM work_item_context"),
            "On My Day in Microsoft To Do.|list|page");
  EXPECT_EQ(text(*file, "SELECT scheduled_for FROM work_items"), kToday);

  // A list item of the app under another key is matched by its title.
  addItem(*file, {.key = "list:todoist:abc", .title = "Renew passport", .sourceKind = "list"});
  EXPECT_EQ(SL::apply({row("Renew  Passport")}, App::todoist, snap, *file, kApplyNow, kToday),
            (SL::Outcome{0, 1, 0, 0}));
  // A task the person dropped is passed over, even on My Day.
  addItem(*file, {.key = SL::key(App::todoist, "Old chore"),
                  .title = "Old chore",
                  .state = "dropped",
                  .sourceKind = "list"});
  EXPECT_EQ(
      SL::apply({row("Old chore", false, true)}, App::todoist, snap, *file, kApplyNow, kToday),
      SL::Outcome{});
  EXPECT_EQ(SL::apply({}, App::todoist, snap, *file, kApplyNow, kToday), SL::Outcome{});
}

TEST(WorkScreenListApplyTest, NoItemWithoutItsContext) {
  FileStore file;
  int64_t snap = listSnapshot(*file, "com.todoist.mac.Todoist", "x");
  file.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON work_item_context "
      "BEGIN SELECT RAISE(ABORT, 'context refused'); END",
      [&] { SL::apply({row("Brand new task")}, App::todoist, snap, *file, kApplyNow, kToday); });
  EXPECT_EQ(count(*file, "SELECT COUNT(*) FROM work_items"), 0);
}

TEST(WorkScreenListApplyTest, AcceptsOnlyAWholeCopiedAnswer) {
  const char* zone = "Europe/Berlin";
  const int64_t captured =
      static_cast<int64_t>(*platform::parseTimeText("2026-03-01 12:00", "yyyy-MM-dd HH:mm", zone));
  std::string window = "Upcoming\nPay rent\nWrite the report\nFocus Time\n";
  auto task = [](std::string title, std::optional<std::string> due = std::nullopt) {
    return SL::Output::Task{std::move(title), false, std::move(due), false};
  };
  struct Case {
    const char* name;
    std::vector<SL::Output::Task> tasks;
    std::optional<size_t> rows;
  };
  std::vector<SL::Output::Task> forty(40, task("Pay rent")), fortyOne(41, task("Pay rent"));
  const Case cases[] = {
      {"forty", forty, 1},
      {"forty-one", fortyOne, std::nullopt},
      {"furniture", {task("Pay rent"), task("Focus Time")}, std::nullopt},
      {"invented", {task("Pay rent"), task("Buy a boat")}, std::nullopt},
      {"one letter", {task(" x ")}, std::nullopt},
      {"duplicates", {task("Pay rent"), task("pay rent!")}, 1},
      {"30 February", {task("Pay rent", "2026-02-30")}, std::nullopt},
      {"60 days back", {task("Pay rent", "2025-12-31")}, 1},
      {"61 days back", {task("Pay rent", "2025-12-30")}, std::nullopt},
      {"366 days on", {task("Pay rent", "2027-03-02")}, 1},
      {"367 days on", {task("Pay rent", "2027-03-03")}, std::nullopt},
      {"not a day", {task("Pay rent", "soon")}, std::nullopt},
      {"blank due", {task("Pay rent", "  "), task("Write the report")}, 2},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) {
    auto rows = SL::accept({c.tasks}, window, captured, zone);
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.name;
    if (rows) {
      EXPECT_EQ(rows->size(), *c.rows) << c.name;
    }
  }
  auto rows = SL::accept({{{"  Pay rent\n", true, "2026-03-04", true}}}, window, captured, zone);
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0],
            (SL::Row{"Pay rent", std::nullopt, SL::endOfDay(*SL::isoDay("2026-03-04", zone), zone),
                     true, true, false}));
}

TEST(WorkScreenListApplyTest, WhyAndSchema) {
  EXPECT_EQ(SL::why(row("a", false, true), App::microsoftTodo), "On My Day in Microsoft To Do.");
  SL::Row listed = row("a");
  listed.list = "Work";
  EXPECT_EQ(SL::why(listed, App::todoist), "In Work in Todoist.");
  EXPECT_EQ(SL::why(row("a", false, true), App::calendar), "On your list in your calendar.");
  EXPECT_EQ(SL::furniture().size(), 23u);
  EXPECT_NE(SL::schema().jsonText().find("\"additionalProperties\":false"), std::string::npos);
  EXPECT_NE(SL::schema().jsonText().find("\"type\":[\"string\",\"null\"]"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::memory
