#include "memory/work/work_screen_lists.h"

#include <gtest/gtest.h>

#include "platform/local_time.h"

namespace tavrel::memory {
namespace {

namespace SL = WorkScreenLists;
using SL::App;
using SL::Reader;

constexpr const char* kZone = "Europe/Berlin";
const int64_t kCaptured =
    static_cast<int64_t>(*platform::parseTimeText("2025-02-20 12:00", "yyyy-MM-dd HH:mm", kZone));

std::string localDay(std::optional<int64_t> ms) {
  return ms ? platform::formatLocalTime(*ms, "yyyy-MM-dd HH:mm:ss", kZone) : "nil";
}

store::SnapshotRecord listWindow(std::string bundle, std::string text,
                                 std::optional<std::string> domain = std::nullopt,
                                 std::optional<std::string> url = std::nullopt,
                                 std::optional<std::string> title = std::nullopt) {
  store::SnapshotRecord s;
  s.appBundleID = std::move(bundle);
  s.text = std::move(text);
  s.domain = std::move(domain);
  s.url = std::move(url);
  s.windowTitle = std::move(title);
  return s;
}

const char* kTodoist = "Inbox\nComplete task\nWrite report\nTomorrow\nWork\n";
const char* kLinear = "My issues\nENG-8\nDone\nShip it\nENG-9\nPolish\nIn Progress\n";

TEST(WorkScreenListsTest, Readers) {
  struct Case {
    const char* name;
    store::SnapshotRecord snapshot;
    std::optional<Reader> want;
  };
  const Case cases[] = {
      {"To Do desktop", listWindow("com.microsoft.to-do-mac", ""),
       Reader::rules(App::microsoftTodo)},
      {"To Do on the web", listWindow("com.google.Chrome", "x", "to-do.office.com"),
       Reader::model(App::microsoftTodo)},
      {"To Do on the consumer web", listWindow("org.mozilla.firefox", "x", "to-do.live.com"),
       Reader::model(App::microsoftTodo)},
      {"Todoist web with its layout", listWindow("com.apple.Safari", kTodoist, "app.todoist.com"),
       Reader::rules(App::todoist)},
      {"Todoist bare domain, no layout", listWindow("com.apple.Safari", "Upcoming", "todoist.com"),
       Reader::model(App::todoist)},
      {"Todoist desktop", listWindow("com.todoist.mac.Todoist", "nothing"),
       Reader::model(App::todoist)},
      {"another subdomain", listWindow("com.apple.Safari", kTodoist, "www.todoist.com"),
       std::nullopt},
      {"Linear project view",
       listWindow("com.linear", kLinear, std::nullopt, "linear://acme/project/x", "Project X"),
       std::nullopt},
      {"Linear own issues with rows",
       listWindow("com.linear", kLinear, std::nullopt,
                  "https://linear.app/acme/my-issues/assigned"),
       Reader::rules(App::linear)},
      {"Linear own issues without rows",
       listWindow("com.apple.Safari", "ENG-7\nCanceled\nOld idea", "linear.app", std::nullopt,
                  "My Issues - Linear"),
       Reader::model(App::linear)},
      {"Google Calendar", listWindow("com.google.Chrome", "x", "calendar.google.com"),
       Reader::model(App::calendar)},
      {"Notion calendar", listWindow("com.google.Chrome", "x", "calendar.notion.so"),
       Reader::model(App::calendar)},
      {"Apple Calendar", listWindow("com.apple.iCal", "x"), Reader::model(App::calendar)},
      {"Cron", listWindow("com.cron.electron", "x"), Reader::model(App::calendar)},
      {"anything else", listWindow("com.apple.TextEdit", kTodoist), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SL::reader(c.snapshot), c.want) << c.name;
  EXPECT_EQ(SL::domains().size(), 7u);
}

TEST(WorkScreenListsTest, MicrosoftTodoLines) {
  auto row = SL::microsoftTodoRow("Send invoice, Incomplete task, Due Tue, March 4, From Work",
                                  kCaptured, kZone);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Send invoice");
  EXPECT_EQ(row->list, "Work");
  EXPECT_FALSE(row->isCompleted);
  EXPECT_EQ(localDay(row->dueAt), "2025-03-04 23:59:59");
  auto milk = SL::microsoftTodoRow("Buy milk, Completed task, Due today", kCaptured, kZone);
  ASSERT_TRUE(milk);
  EXPECT_TRUE(milk->isCompleted);
  EXPECT_EQ(localDay(milk->dueAt), "2025-02-20 23:59:59");
  auto both = SL::microsoftTodoRow("A, Completed task, Incomplete task", kCaptured, kZone);
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->isCompleted);
  EXPECT_EQ(SL::microsoftTodoRow("No marker here", kCaptured, kZone), std::nullopt);
  EXPECT_EQ(SL::microsoftTodoRow(", Incomplete task", kCaptured, kZone), std::nullopt);
  EXPECT_EQ(SL::microsoftTodoRow(std::string(201, 'a') + ", Incomplete task", kCaptured, kZone),
            std::nullopt);
  EXPECT_TRUE(SL::microsoftTodoRow(std::string(200, 'a') + ", Incomplete task", kCaptured, kZone));
}

TEST(WorkScreenListsTest, MicrosoftTodoViews) {
  auto read = [](const char* header) {
    std::string text = std::string("Tavrel\nList options\n") + header +
                       "\nCall Anna, Incomplete task\nPay rent, Incomplete task, Due Tue, March 4\n"
                       "PAY rent!, Incomplete task, Due Mar 5\n";
    return SL::readByRule(Reader::rules(App::microsoftTodo), text, kCaptured, kZone).value();
  };
  auto own = read("Groceries");
  ASSERT_EQ(own.size(), 1u);  // a row without a due day is not read from an own list
  EXPECT_EQ(own[0].title, "Pay rent");
  EXPECT_TRUE(own[0].readByRule);
  auto planned = read("Planned");
  ASSERT_EQ(planned.size(), 2u);  // the repeated title is dropped
  EXPECT_FALSE(planned[0].onToday);
  auto myDay = read("My Day");
  ASSERT_EQ(myDay.size(), 2u);
  EXPECT_TRUE(myDay[0].onToday && myDay[1].onToday);
  EXPECT_TRUE(SL::readByRule(Reader::rules(App::microsoftTodo), "", kCaptured, kZone)->empty());
}

TEST(WorkScreenListsTest, TodoistAndLinearLayouts) {
  EXPECT_EQ(SL::todoistLayout(kTodoist),
            (std::vector<SL::RuleRow>{{"Write report", false, "Tomorrow"}}));
  EXPECT_EQ(SL::ruleLayout(App::todoist,
                           "Complete task\nWrite report\nUncomplete task\n"
                           "write REPORT.\nЗавершить задачу\n  \n"),
            (std::vector<SL::RuleRow>{{"Write report", false, std::nullopt}}));
  EXPECT_EQ(SL::linearLayout("ENG-7\nCanceled\nOld idea\nENG-8\nDone\nShip it"),
            (std::vector<SL::RuleRow>{{"Ship it", true, std::nullopt}}));
  EXPECT_EQ(SL::linearLayout(kLinear), (std::vector<SL::RuleRow>{{"Ship it", true, std::nullopt},
                                                                 {"Polish", false, std::nullopt}}));
  EXPECT_EQ(SL::ruleLayout(App::calendar, kTodoist), std::nullopt);
  EXPECT_EQ(SL::ruleLayout(App::microsoftTodo, kTodoist), std::nullopt);
  auto rows = SL::readByRule(Reader::rules(App::todoist), kTodoist, kCaptured, kZone);
  ASSERT_TRUE(rows);
  EXPECT_EQ(localDay(rows->at(0).dueAt), "2025-02-21 23:59:59");
  EXPECT_EQ(SL::readByRule(Reader::rules(App::linear), "nothing", kCaptured, kZone), std::nullopt);
  EXPECT_EQ(SL::readByRule(Reader::model(App::todoist), kTodoist, kCaptured, kZone), std::nullopt);

  for (const char* id : {"ENG-142", "A1-7", "ABCDEFGH-1"})
    EXPECT_TRUE(SL::isLinearIssueID(id)) << id;
  for (const char* id :
       {"eng-142", "ENG-", "ENG-14a", "ENG-1-2", "12-3", "ABCDEFGHI-1", "-1", ""}) {
    EXPECT_FALSE(SL::isLinearIssueID(id)) << id;
  }
}

TEST(WorkScreenListsTest, LinesNormaliseAndKeys) {
  EXPECT_EQ(SL::lines("  a \r\n\n\u2028 b\t\n   \n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SL::normalise("Filters & Labels"), "filters labels");
  EXPECT_EQ(SL::normalise("  In Progress \n"), "in progress");
  EXPECT_EQ(SL::key(App::microsoftTodo, "Fix the Login page!"),
            "screen:microsoft_todo:fix the login page");
  EXPECT_EQ(SL::name(App::calendar), "your calendar");
}

}  // namespace
}  // namespace tavrel::memory
