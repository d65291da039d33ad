#include "tools/catalogue/work_list_tools.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"
#include "store/work/work_items.h"
#include "store/work/work_state.h"
#include "tools/catalogue/catalogue_test_support.h"
#include "tools/tool_registry.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

using store::memtest::exec;
using store::memtest::scalar;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHourMs = 3'600'000;
// Wednesday 2026-09-09, 12:00 in Berlin.
constexpr int64_t kNow = 1'788'948'000'000;
// Saturday 2026-10-24, 23:30 in Berlin, the night the clocks go back.
constexpr int64_t kBeforeChange = 1'792'877'400'000;

std::string dayOf(const ToolJSON* value, int64_t now = kNow, const char* zone = "Europe/Berlin") {
  return WorkDays::day(value, "day", now, zone).value_or("<none>");
}

TEST(WorkDaysTest, DayArguments) {
  struct Case {
    ToolJSON value;
    std::string day;
  };
  const Case cases[] = {
      {" Today\t", "2026-09-09"},
      {"TOMORROW", "2026-09-10"},
      {"\u0437\u0430\u0432\u0442\u0440\u0430", "2026-09-10"},
      {"2025-1-5", "2025-01-05"},
      {"2025-01-05 09:00", "2025-01-05"},
      {"2028-02-29", "2028-02-29"},
      {"", "<none>"},
      {"   ", "<none>"},
      {3, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoded(c.value));
    EXPECT_EQ(dayOf(&c.value), c.day);
  }
  EXPECT_EQ(dayOf(nullptr), "<none>");
  for (const char* bad :
       {"2025-13-01", "2026-02-30", "next friday", "\u0662\u0660\u0662\u0665-01-05", "25-01-05"}) {
    SCOPED_TRACE(bad);
    ToolJSON value(bad);
    try {
      WorkDays::day(&value, "items[0].day", kNow, "Europe/Berlin");
      ADD_FAILURE();
    } catch (const ToolArgumentError& e) {
      EXPECT_EQ(e.description(),
                "items[0].day: must be a day, yyyy-MM-dd \u2014 today is 2026-09-09");
    }
  }
}

TEST(WorkDaysTest, CalendarDaysAcrossZonesAndChanges) {
  for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC", "Asia/Kolkata"}) {
    SCOPED_TRACE(zone);
    const int64_t midnight = *WorkDays::start("2026-10-24", zone);
    // A minute before midnight, and 23:30 on the day of the change.
    EXPECT_EQ(WorkDays::adding(1, midnight + 24 * kHourMs - kMinute, zone), "2026-10-25");
    EXPECT_EQ(WorkDays::day(midnight + 24 * kHourMs - kMinute, zone), "2026-10-24");
    // Sunday 2026-10-25 23:59 gives Monday; Monday 00:00 gives the Monday after.
    const int64_t sunday = *WorkDays::start("2026-10-25", zone);
    const int64_t monday = *WorkDays::start("2026-10-26", zone);
    EXPECT_EQ(WorkDays::nextMonday(monday - kMinute, zone), "2026-10-26");
    EXPECT_EQ(WorkDays::nextMonday(monday, zone), "2026-11-02");
    EXPECT_EQ(WorkDays::adding(1, sunday + 30 * kMinute, zone), "2026-10-26");
  }
  EXPECT_EQ(WorkDays::adding(1, kBeforeChange, "Europe/Berlin"), "2026-10-25");
  // The day of the change lasts 25 hours in Berlin.
  EXPECT_EQ(*WorkDays::start("2026-10-26", "Europe/Berlin") -
                *WorkDays::start("2026-10-25", "Europe/Berlin"),
            25 * kHourMs);
  EXPECT_EQ(WorkDays::appName("mail.google.com"), "gmail");
  EXPECT_EQ(WorkDays::appName("Acme.Atlassian.net"), "jira");
  EXPECT_EQ(WorkDays::appName("notgithub.com"), std::nullopt);
  EXPECT_EQ(WorkTools::app("mail:gmail:abc:def"), "gmail");
  EXPECT_EQ(WorkTools::app("manual:call the bank"), std::nullopt);
  EXPECT_EQ(WorkTools::app("chat:slack:x"), std::nullopt);
}

TEST(WorkUndoLogTest, TakesAChangeForTenMinutesOnce) {
  for (int64_t age : {int64_t{600'000}, int64_t{600'001}, int64_t{-5}}) {
    WorkUndoLog log;
    log.record({kNow, {}, {7}, {}});
    std::optional<WorkUndoLog::Change> change = log.take(kNow + age);
    EXPECT_EQ(change.has_value(), age <= 600'000) << age;
    EXPECT_FALSE(log.take(kNow).has_value() && age <= 600'000);
  }
  EXPECT_EQ(WorkTools::listChangeNames().size(), 4u);
}

// A migrated store on a real file, the three work tools in a registry with their own undo log,
// the process zone set to Berlin.
struct WorkToolsFixture : ::testing::Test {
  cattest::ScopedTZ zone{"Europe/Berlin"};
  store::memtest::FileStore store;
  WorkUndoLog undo;
  std::shared_ptr<UpdateWorkItemTool> update =
      std::make_shared<UpdateWorkItemTool>(*store, "Europe/Berlin", undo);
  ToolRegistry registry{{std::make_shared<ListWorkTool>(*store, "Europe/Berlin"),
                         std::make_shared<AddWorkItemTool>(*store, "Europe/Berlin", undo), update}};

  ToolResult call(const std::string& name, ToolJSON arguments, int64_t now = kNow,
                  ToolCaller caller = ToolCaller::cli) {
    return registry.invoke({name, std::move(arguments), caller, false},
                           cattest::contextAt(now, caller));
  }
  int64_t add(const std::string& title, std::optional<std::string> day = std::nullopt) {
    ToolJSON args = object({{"title", title}});
    if (day) args.set("day", *day);
    ToolResult r = call("add_work_item", args);
    EXPECT_TRUE(r.isSuccess()) << r.message;
    return r.payload.find("tasks")->asArray()[0].find("id")->asInteger();
  }
  store::WorkItemRecord item(int64_t id) { return *store::workItem(*store, id); }
  std::vector<int64_t> listed(const std::string& scope, int64_t now = kNow) {
    ToolResult r = call("list_work", object({{"scope", scope}}), now);
    std::vector<int64_t> ids;
    for (const ToolJSON& row : r.payload.find("items")->asArray()) {
      ids.push_back(row.find("id")->asInteger());
    }
    return ids;
  }
};

TEST_F(WorkToolsFixture, ListsTodayAndTheWholeList) {
  ToolResult empty = call("list_work", object({{"scope", "all"}}));
  EXPECT_EQ(encoded(empty.payload),
            R"({"count":0,"items":[],"next_step":"The list is empty.","scope":"all"})");
  EXPECT_EQ(empty.summary, "0 task(s)");
  EXPECT_EQ(*call("list_work", object()).payload.find("next_step"),
            ToolJSON("Nothing is due or planned for today. list_work with scope \"all\" is the "
                     "rest of the list."));
  const int64_t dueYesterday = add("Due yesterday");
  exec(*store, "UPDATE work_items SET due_at = ? WHERE id = ?",
       {kNow - 24 * kHourMs, dueYesterday});
  const int64_t plannedYesterday = add("Planned yesterday", "2026-09-08");
  const int64_t today = add("Planned today", "today");
  const int64_t snoozed = add("Snoozed", "today");
  store::snoozeWorkItem(*store, snoozed, kNow + kMinute, kNow);
  const int64_t done = add("Done today", "today");
  store::setWorkState(*store, done, store::WorkState::done, kNow);
  const int64_t archived = add("Archived");
  store::setWorkState(*store, archived, store::WorkState::archived, kNow);

  EXPECT_EQ(listed("today"), (std::vector<int64_t>{dueYesterday, today}));
  std::vector<int64_t> all = listed("all");
  EXPECT_EQ(all.size(), 5u);
  EXPECT_NE(std::find(all.begin(), all.end(), plannedYesterday), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), archived), all.end());

  ToolResult one = call("list_work", object({{"limit", 1}}));
  EXPECT_EQ(*one.payload.find("count"), ToolJSON(1));
  const ToolJSON& row = one.payload.find("items")->asArray()[0];
  EXPECT_EQ(*row.find("due_at"), ToolJSON("2026-09-08T12:00:00+02:00"));
  EXPECT_EQ(*row.find("source"), ToolJSON("manual"));
  ToolResult snoozedRow = call("list_work", object({{"scope", "all"}, {"limit", 200}}));
  bool sawSnooze = false;
  for (const ToolJSON& r : snoozedRow.payload.find("items")->asArray()) {
    if (r.find("id")->asInteger() == snoozed) {
      sawSnooze = *r.find("snoozed_until_ms") == ToolJSON(kNow + kMinute);
    }
  }
  EXPECT_TRUE(sawSnooze);
  EXPECT_EQ(call("list_work", object({{"limit", 201}})).errorCode(),
            ToolErrorCode::invalidArguments);
  // A direct call outside the schema keeps to its bounds.
  ListWorkTool direct(*store, "Europe/Berlin");
  EXPECT_EQ(*direct.invoke(object({{"scope", "all"}, {"limit", 0}}), cattest::contextAt(kNow))
                 .payload.find("count"),
            ToolJSON(1));
}

TEST_F(WorkToolsFixture, AddsBringsBackAndRefuses) {
  ToolResult first =
      call("add_work_item", object({{"title", "Call the bank"}, {"day", "tomorrow"}}));
  ASSERT_TRUE(first.isSuccess()) << first.message;
  EXPECT_EQ(first.summary, "added \"Call the bank\"");
  const int64_t id = first.payload.find("tasks")->asArray()[0].find("id")->asInteger();
  EXPECT_EQ(item(id).scheduledFor, "2026-09-10");
  EXPECT_EQ(item(id).key, "manual:call the bank");

  ToolResult again = call("add_work_item", object({{"title", "call the bank!"}}));
  EXPECT_EQ(again.summary, "0 of 1 added");
  EXPECT_EQ(*again.payload.find("tasks")->asArray()[0].find("added"), ToolJSON(false));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items"), 1);

  store::setWorkState(*store, id, store::WorkState::done, kNow, store::WorkCloser::person,
                      store::WorkSurface::list);
  store::snoozeWorkItem(*store, id, kNow + kHourMs, kNow);
  ToolResult back = call("add_work_item", object({{"title", "Call the bank"}}));
  EXPECT_EQ(back.summary, "added \"Call the bank\"");
  EXPECT_EQ(item(id).state, store::WorkState::queued);
  EXPECT_EQ(item(id).snoozedUntil, std::nullopt);

  const std::string long250(250, 'x');
  ToolResult cut = call("add_work_item", object({{"title", long250}}));
  EXPECT_EQ(*cut.payload.find("tasks")->asArray()[0].find("title"),
            ToolJSON(std::string(200, 'x')));

  struct Case {
    ToolJSON arguments;
    std::string message;
  };
  json::Array many;
  for (int i = 0; i < 21; ++i) many.push_back(object({{"title", "t" + std::to_string(i)}}));
  const Case refusals[] = {
      {object({{"items", many}}), "items: takes at most 20 tasks in one call"},
      {object({{"items", json::Array{object({{"title", "Fine"}}), object({{"title", "  "}})}}}),
       "items[1].title: is required"},
      {object({{"title", "Fine"}, {"day", "2026-02-30"}}),
       "day: must be a day, yyyy-MM-dd \u2014 today is 2026-09-09"},
      {object({{"title", " \n"}}), "items: needs at least one task with a title"},
  };
  const int64_t rows = scalar(*store, "SELECT COUNT(*) FROM work_items");
  undo.record({kNow, {}, {424242}, {}});
  for (const Case& c : refusals) {
    ToolResult r = call("add_work_item", c.arguments);
    EXPECT_EQ(r.errorCode(), ToolErrorCode::invalidArguments);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items"), rows);
  EXPECT_EQ(undo.take(kNow)->added, std::vector<int64_t>{424242});
}

TEST_F(WorkToolsFixture, AttachesSnapshotsAndLinks) {
  std::vector<int64_t> snaps;
  for (int i = 0; i < 8; ++i) {
    snaps.push_back(
        store::memtest::addSnapshot(*store, std::nullopt, "moment " + std::to_string(i)));
  }
  snaps[2] = 999'999;
  json::Array ids;
  for (int64_t s : snaps) ids.emplace_back(s);
  ToolResult r = call(
      "add_work_item",
      object(
          {{"items", json::Array{object(
                         {{"title", "Answer Dana"},
                          {"snapshot_ids", ids},
                          {"links", json::Array{"https://acme.atlassian.net/browse/X-1",
                                                "http://github.com/a/b", "https:///nohost"}}})}}}));
  ASSERT_TRUE(r.isSuccess()) << r.message;
  EXPECT_EQ(*r.payload.find("tasks")->asArray()[0].find("sources_attached"), ToolJSON(6));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_item_context"), 5);
  EXPECT_EQ(
      store::memtest::scalar(*store, "SELECT COUNT(*) FROM work_item_keys WHERE app = 'jira'"), 1);
}

TEST_F(WorkToolsFixture, VerbsChangeTasksAndRecordWhoAndWhere) {
  const int64_t a = add("Write the Zorblat memo");
  const int64_t b = add("Review Zorblat budget");
  ToolResult done =
      call("update_work_item", object({{"verb", "done"}, {"ids", json::Array{a, 99}}}), kNow,
           ToolCaller::mcp);
  ASSERT_TRUE(done.isSuccess()) << done.message;
  EXPECT_EQ(done.summary, "done 1 task(s)");
  EXPECT_EQ(encoded(*done.payload.find("not_found")), "[99]");
  EXPECT_EQ(scalar(*store,
                   "SELECT COUNT(*) FROM work_completions WHERE work_item_id = ? AND "
                   "closed_by = 'tool' AND surface = 'mcp'",
                   {a}),
            1);

  EXPECT_EQ(call("update_work_item", object({{"verb", "done"}, {"ids", json::Array{99}}})).message,
            "Nothing was changed: no task has id 99. Call list_work for the ids, or pass match "
            "with words from the titles \u2014 and do not say anything was changed.");
  EXPECT_EQ(call("update_work_item", object({{"verb", "drop"}, {"match", "Quux!"}})).message,
            "Nothing was changed: no task's title has \"Quux!\". list_work shows the list.");
  EXPECT_EQ(call("update_work_item", object({{"verb", "drop"}, {"match", "?!"}})).errorCode(),
            ToolErrorCode::notFound);
  // match looks among open tasks, or closed ones for reopen.
  ToolResult later = call("update_work_item", object({{"verb", "later"}, {"match", "zorblat"}}));
  EXPECT_EQ(later.summary, "later 1 task(s)");
  EXPECT_EQ(item(b).snoozedUntil, kNow + 1440 * kMinute);
  call("update_work_item", object({{"verb", "later"}, {"id", b}, {"minutes", 30}}));
  EXPECT_EQ(item(b).snoozedUntil, kNow + 30 * kMinute);
  ToolResult reopen =
      call("update_work_item", object({{"verb", "reopen"}, {"match", "ZORBLÁT memo"}}));
  EXPECT_EQ(reopen.summary, "reopen 1 task(s)");
  EXPECT_EQ(item(a).state, store::WorkState::queued);

  ToolResult tomorrow = call("update_work_item", object({{"verb", "tomorrow"}, {"id", a}}));
  EXPECT_EQ(*tomorrow.payload.find("tasks")->asArray()[0].find("day"), ToolJSON("2026-09-10"));
  EXPECT_EQ(item(a).snoozedUntil, *WorkDays::start("2026-09-10", "Europe/Berlin"));
  call("update_work_item", object({{"verb", "today"}, {"id", a}}));
  EXPECT_EQ(item(a).scheduledFor, "2026-09-09");
  EXPECT_EQ(item(a).snoozedUntil, std::nullopt);
  // 2026-09-09 is a Wednesday.
  call("update_work_item", object({{"verb", "next_week"}, {"id", a}}));
  EXPECT_EQ(item(a).scheduledFor, "2026-09-14");
  call("update_work_item", object({{"verb", "day"}, {"id", a}, {"day", "2026-09-09"}}));
  EXPECT_EQ(item(a).snoozedUntil, std::nullopt);

  store::setWorkState(*store, b, store::WorkState::doing, kNow);
  call("update_work_item", object({{"verb", "reopen"}, {"id", b}}));
  EXPECT_EQ(item(b).state, store::WorkState::queued);

  const std::string long300(300, 'y');
  call("update_work_item", object({{"verb", "rename"}, {"id", b}, {"title", long300}}));
  EXPECT_EQ(item(b).title, long300);

  json::Array fiftyOne;
  for (int i = 1; i <= 51; ++i) fiftyOne.emplace_back(i);
  struct Case {
    ToolJSON arguments;
    std::string message;
  };
  const Case refusals[] = {
      {object({{"verb", "done"}, {"ids", fiftyOne}}), "ids: takes at most 50 tasks in one call"},
      {object({{"verb", "done"}}), "ids: is required, or match"},
      {object({{"verb", "day"}, {"id", a}}), "day: is required for verb day"},
      {object({{"verb", "day"}, {"id", a}, {"day", "2026-09-08"}}), "day: is in the past"},
      {object({{"verb", "day"}, {"id", a}, {"day", "next friday"}}),
       "day: must be a day, yyyy-MM-dd \u2014 today is 2026-09-09"},
      {object({{"verb", "rename"}, {"id", a}, {"title", "  "}}), "title: is required for rename"},
      {object({{"verb", "rename"}, {"ids", json::Array{a, b}}, {"title", "x"}}),
       "ids: rename takes one task"},
  };
  const int64_t before = scalar(*store, "SELECT MAX(updated_at) FROM work_items");
  undo.record({kNow, {}, {424242}, {}});
  for (const Case& c : refusals) {
    ToolResult r = call("update_work_item", c.arguments, kNow + kMinute);
    EXPECT_EQ(r.errorCode(), ToolErrorCode::invalidArguments);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_EQ(scalar(*store, "SELECT MAX(updated_at) FROM work_items"), before);
  EXPECT_EQ(undo.take(kNow)->added, std::vector<int64_t>{424242});
  // Called directly, an unknown verb is refused by the tool itself.
  EXPECT_THROW(update->invoke(object({{"verb", "Done"}, {"id", a}}), cattest::contextAt(kNow)),
               ToolArgumentError);
}

TEST_F(WorkToolsFixture, UndoPutsBackTheLastChange) {
  const int64_t a = add("First task");
  const int64_t b = add("Second task");
  store::setWorkState(*store, b, store::WorkState::doing, kNow);
  call("update_work_item", object({{"verb", "done"}, {"ids", json::Array{a, b}}}));
  ToolResult undone =
      call("update_work_item", object({{"verb", "undo"}, {"ids", json::Array{7}}}), kNow + 600'000);
  EXPECT_EQ(undone.summary, "undid 2 task(s)");
  EXPECT_EQ(encoded(*undone.payload.find("tasks")), R"(["First task","Second task"])");
  EXPECT_EQ(item(a).state, store::WorkState::queued);
  EXPECT_EQ(item(b).state, store::WorkState::doing);
  EXPECT_EQ(call("update_work_item", object({{"verb", "undo"}})).summary, "nothing to undo");

  // Too late: eleven minutes on, nothing moves.
  call("update_work_item", object({{"verb", "drop"}, {"id", a}}));
  EXPECT_EQ(call("update_work_item", object({{"verb", "undo"}}), kNow + 600'001).summary,
            "nothing to undo");
  EXPECT_EQ(item(a).state, store::WorkState::dropped);

  // After add_work_item: the added tasks are dropped.
  ToolResult added =
      call("add_work_item", object({{"items", json::Array{object({{"title", "New one"}}),
                                                          object({{"title", "New two"}})}}}));
  EXPECT_EQ(added.summary, "2 of 2 added");
  ToolResult back = call("update_work_item", object({{"verb", "undo"}}));
  EXPECT_EQ(encoded(*back.payload.find("tasks")), R"(["New one","New two"])");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items WHERE state = 'dropped'"), 3);

  // After rename: the old title, marked edited.
  call("update_work_item", object({{"verb", "rename"}, {"id", b}, {"title", "Renamed"}}));
  call("update_work_item", object({{"verb", "undo"}}));
  EXPECT_EQ(item(b).title, "Second task");
  EXPECT_TRUE(item(b).titleEdited);

  // Two changes: undo takes back only the second.
  call("update_work_item", object({{"verb", "tomorrow"}, {"id", b}}));
  call("update_work_item", object({{"verb", "later"}, {"id", b}, {"minutes", 5}}));
  call("update_work_item", object({{"verb", "undo"}}));
  EXPECT_EQ(item(b).snoozedUntil, *WorkDays::start("2026-09-10", "Europe/Berlin"));
  EXPECT_EQ(item(b).scheduledFor, "2026-09-10");

  // Every task of the change deleted since.
  call("update_work_item", object({{"verb", "done"}, {"id", b}}));
  exec(*store, "DELETE FROM work_items WHERE id = ?", {b});
  EXPECT_EQ(call("update_work_item", object({{"verb", "undo"}})).summary, "undid 0 task(s)");
}

TEST_F(WorkToolsFixture, UndoLeavesWhatTheUndoneVerbDidNotSet) {
  const int64_t a = add("Send the invoice");
  call("update_work_item", object({{"verb", "done"}, {"id", a}}));
  // Someone renames and plans the task after it was marked done.
  store::retitleWorkItem(*store, a, "Send the March invoice", kNow + kMinute);
  store::scheduleWorkItem(*store, a, "2026-09-11", kNow + kMinute);
  call("update_work_item", object({{"verb", "undo"}}), kNow + 2 * kMinute);
  EXPECT_EQ(item(a).state, store::WorkState::queued);
  EXPECT_EQ(item(a).title, "Send the March invoice");
  EXPECT_EQ(item(a).scheduledFor, "2026-09-11");
}

TEST_F(WorkToolsFixture, AStoreFailurePartWayLeavesAnUndoForTheTasksChanged) {
  const int64_t a = add("One");
  const int64_t b = add("Two");
  const int64_t c = add("Three");
  exec(*store, "CREATE TEMP TRIGGER fail_second BEFORE UPDATE ON work_items WHEN OLD.id = " +
                   std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'injected'); END");
  ToolResult r =
      call("update_work_item", object({{"verb", "done"}, {"ids", json::Array{a, b, c}}}));
  EXPECT_EQ(r.errorCode(), ToolErrorCode::internalError);
  EXPECT_EQ(item(a).state, store::WorkState::done);
  EXPECT_EQ(item(b).state, store::WorkState::queued);
  EXPECT_EQ(item(c).state, store::WorkState::queued);
  exec(*store, "DROP TRIGGER fail_second");
  ToolResult back = call("update_work_item", object({{"verb", "undo"}}));
  EXPECT_EQ(back.summary, "undid 1 task(s)");
  EXPECT_EQ(item(a).state, store::WorkState::queued);

  // The same for add_work_item: the first task stays undoable.
  exec(*store,
       "CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON work_items WHEN NEW.title = "
       "'Fails' BEGIN SELECT RAISE(ABORT, 'injected'); END");
  ToolResult added =
      call("add_work_item",
           object({{"items", json::Array{object({{"title", "Kept"}}), object({{"title", "Fails"}}),
                                         object({{"title", "Never"}})}}}));
  EXPECT_EQ(added.errorCode(), ToolErrorCode::internalError);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items WHERE title = 'Never'"), 0);
  exec(*store, "DROP TRIGGER fail_insert");
  EXPECT_EQ(call("update_work_item", object({{"verb", "undo"}})).summary, "undid 1 task(s)");
  EXPECT_EQ(scalar(*store,
                   "SELECT COUNT(*) FROM work_items WHERE title = 'Kept' AND state = "
                   "'dropped'"),
            1);
}

TEST_F(WorkToolsFixture, ReadOnlyClientsAreRefusedBeforeTheToolRuns) {
  ToolContext readOnly = ToolContext::make(ToolCaller::mcp, kNow, false, 60'000, true, false, false,
                                           {}, std::nullopt, false);
  ToolResult r = registry.invoke(
      {"add_work_item", object({{"title", "x"}}), ToolCaller::mcp, false}, readOnly);
  EXPECT_EQ(r.errorCode(), ToolErrorCode::notPermitted);
  EXPECT_EQ(r.message, WorkTools::listChangeRefusal);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items"), 0);
  EXPECT_TRUE(
      registry.invoke({"list_work", object(), ToolCaller::mcp, false}, readOnly).isSuccess());
}

}  // namespace
}  // namespace tavrel::tools
