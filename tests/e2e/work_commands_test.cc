// The work commands run as a user runs them: the built `tavrel` on a sample support folder
// whose task list, answers, finished work and time ledger were written by the store's own
// operations; the system's sqlite3 shell reads the file independently.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/local_time.h"
#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

const std::string& workTavrel() {
  static const std::string path = built("cli/tavrel");
  return path;
}

const std::string& workUsageText() {
  static const std::string text = run(workTavrel(), {"help"}).out;
  return text;
}

// A support folder with the sample data, the task list and (optionally) two months of
// finished work, written at a fixed time in a time zone.
class WorkFolder {
 public:
  // 2026-12-01 10:00:00 UTC.
  static constexpr int64_t kNow = 1'796'119'200'000;

  explicit WorkFolder(std::vector<std::string> flags = {"--work"}, std::string tz = "UTC")
      : tz_(std::move(tz)) {
    std::vector<std::string> args = {dir_.path(), "--now", std::to_string(kNow)};
    args.insert(args.end(), flags.begin(), flags.end());
    RunOptions o;
    o.env["TZ"] = tz_;
    auto r = run(built("tests/tavrel-test-sample-support-dir"), args, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  std::string db() const { return dir_.file("tavrel.sqlite"); }
  const std::string& folder() const { return dir_.path(); }

  // Runs tavrel on this folder at the fixed time plus `laterMs`.
  RunResult tavrel(const std::vector<std::string>& args, int64_t laterMs = 0) const {
    RunOptions o;
    o.env["TAVREL_SUPPORT_DIR"] = dir_.path();
    o.env["TZ"] = tz_;
    o.fakeTime = platform::formatLocalTime(kNow + laterMs, "yyyy-MM-dd HH:mm:ss", tz_);
    return run(workTavrel(), args, o);
  }
  std::string sql(const std::string& statement) const {
    return run("/usr/bin/sqlite3", {db(), statement}).out;
  }
  std::string dump() const { return sql(".dump"); }

 private:
  TempDir dir_;
  std::string tz_;
};

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// Every case fails with its usage message (then the usage text), prints nothing on standard
// output and leaves the database as it was; under --json only {"error": message}.
void expectUsageErrors(const WorkFolder& folder, const std::vector<UsageCase>& cases) {
  const std::string before = folder.dump();
  for (const auto& c : cases) {
    auto r = folder.tavrel(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_EQ(r.err, c.message + "\n\n" + workUsageText()) << line;
    EXPECT_EQ(r.out, "") << line;
    std::vector<std::string> json = {"--json"};
    json.insert(json.end(), c.args.begin(), c.args.end());
    r = folder.tavrel(json);
    EXPECT_EQ(r.exitCode, 1) << line;
    std::string quoted;
    for (char ch : c.message) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_EQ(r.err, "{\n  \"error\" : \"" + quoted + "\"\n}\n") << line;
  }
  EXPECT_EQ(folder.dump(), before);
}

TEST(WorkCommandsTest, ListShowsTheListInTheStoresOrder) {
  WorkFolder folder;
  auto r = folder.tavrel({"work", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "#1  Send the deck  due in 1 h  (followup)\n"
            "#2  Review the budget  [doing]  2 d overdue  (manual)\n"
            "#3  Email Anna about the lease  [waiting]  on 2026-12-01  (followup)\n"
            "#5  Sort the old receipts  (followup)\n"
            "#6  Call the plumber  [done]  (manual)\n"
            "#7  Water the plants  [dropped]  (followup)\n"
            "#9  Pay the rent  due in 20 h  (followup)\n"
            "\n"
            "7 items.\n");
  // Snoozed tasks come back with --all; archived ones only by their state.
  r = folder.tavrel({"work", "list", "--all", "--limit", "1", "--limit", "+5"});
  EXPECT_EQ(r.out.substr(r.out.size() - 10), "\n5 items.\n");
  EXPECT_NE(r.out.find("#4  Book the venue  (manual)\n"), std::string::npos) << r.out;
  r = folder.tavrel({"work", "list", "--state", "archived"});
  EXPECT_EQ(r.out, "#8  Clean the garage  [archived]  (manual)\n\n1 item.\n");
  r = folder.tavrel({"work", "list", "--state", "doing", "--json"});
  EXPECT_EQ(r.out,
            "{\n"
            "  \"count\" : 1,\n"
            "  \"items\" : [\n"
            "    {\n"
            "      \"created_at\" : 1796115600000,\n"
            "      \"due_at\" : 1795939200000,\n"
            "      \"id\" : 2,\n"
            "      \"key\" : \"sample:Review the budget\",\n"
            "      \"priority\" : 99,\n"
            "      \"source\" : \"manual\",\n"
            "      \"state\" : \"doing\",\n"
            "      \"title\" : \"Review the budget\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(WorkCommandsTest, AnEmptyListSaysSo) {
  WorkFolder folder(std::vector<std::string>{});
  auto r = folder.tavrel({"work", "list"});
  EXPECT_EQ(r.out, "Nothing on the list.\n");
  r = folder.tavrel({"--json", "work", "list"});
  EXPECT_EQ(r.out, "{\n  \"count\" : 0,\n  \"items\" : [\n\n  ]\n}\n");
  r = folder.tavrel({"work", "today"});
  EXPECT_EQ(r.out, "Nothing due or planned today.\n");
  r = folder.tavrel({"work", "plan"});
  EXPECT_EQ(r.out, "Nothing on the list for today.\n");
  r = folder.tavrel({"work", "plan", "--json"});
  EXPECT_EQ(r.out,
            "{\n  \"applied\" : false,\n  \"deferred\" : [\n\n  ],\n  \"from_sentence\" : false,\n"
            "  \"today\" : [\n\n  ]\n}\n");
  r = folder.tavrel({"work", "rhythm"});
  EXPECT_EQ(r.out, "No finished task of any kind in the last 60 days: no opinions yet.\n");
  r = folder.tavrel({"work", "rhythm", "--json"});
  EXPECT_EQ(r.out,
            "{\n  \"applied\" : false,\n  \"open_tasks_changed\" : 0,\n  \"opinions\" : [\n\n  "
            "]\n}\n");
}

TEST(WorkCommandsTest, TodayHoldsWhatIsDueOrPlannedAndAwake) {
  // "Pay the rent" is due tomorrow morning; "Renew the passport" is planned for today but
  // snoozed past now.
  for (const std::string tz : {"UTC", "Europe/Berlin", "America/New_York"}) {
    WorkFolder folder({"--work"}, tz);
    auto r = folder.tavrel({"work", "today"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "#2  Review the budget  [doing]  2 d overdue  (manual)\n"
              "#1  Send the deck  due in 1 h  (followup)\n"
              "#3  Email Anna about the lease  [waiting]  on 2026-12-01  (followup)\n"
              "\n"
              "3 items.\n")
        << tz;
    // Four hours on, the snooze is over.
    r = folder.tavrel({"work", "today"}, 4 * 3'600'000);
    EXPECT_NE(r.out.find("#10  Renew the passport  on 2026-12-01  (manual)\n"), std::string::npos)
        << tz << r.out;
  }
}

TEST(WorkCommandsTest, AddTwiceThenPlanAgain) {
  WorkFolder folder(std::vector<std::string>{}, "Europe/Berlin");
  auto r = folder.tavrel({"work", "add", "call", "the", "bank", "--day", "2026-09-20"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Added #1: call the bank\n");
  EXPECT_EQ(folder.sql("SELECT key, source_kind, state, priority, scheduled_for FROM work_items"),
            "manual:call the bank|manual|queued|0.0|2026-09-20\n");
  r = folder.tavrel({"work", "add", "  Call the BANK ", "--day", "2026-09-21"});
  EXPECT_EQ(r.out, "Already on the list as #1.\n");
  EXPECT_EQ(folder.sql("SELECT count(*), scheduled_for FROM work_items"), "1|2026-09-21\n");
  r = folder.tavrel({"work", "add", "--json", "--", "-x", "tidy"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"added\" : true,\n  \"id\" : 2,\n  \"title\" : \"-- -x tidy\"\n}\n");
  expectUsageErrors(
      folder, {
                  {{"work", "add", "--day"}, "--day takes yyyy-MM-dd."},
                  {{"work", "add", "x", "--day", "2026-02-30"}, "--day takes yyyy-MM-dd."},
                  {{"work", "add", "x", "--day", "tomorrow"}, "--day takes yyyy-MM-dd."},
                  {{"work", "add", "--day", "2026-09-20"}, "work add takes the task's words."},
                  {{"work", "add", " ", "\n"}, "work add takes the task's words."},
              });
}

TEST(WorkCommandsTest, ArchiveCountsThenArchives) {
  WorkFolder folder;
  const std::string before = folder.dump();
  auto r = folder.tavrel({"work", "archive"});
  EXPECT_EQ(r.out, "1 item would be archived (--apply to do it).\n");
  r = folder.tavrel({"work", "archive", "--days", "50", "--json"});
  EXPECT_EQ(r.out, "{\n  \"days\" : 50,\n  \"would_archive\" : 0\n}\n");
  EXPECT_EQ(folder.dump(), before);
  // Touched exactly 40 days ago: not stale after 40 days.
  r = folder.tavrel({"work", "archive", "--days", "40"});
  EXPECT_EQ(r.out, "0 items would be archived (--apply to do it).\n");
  r = folder.tavrel({"work", "archive", "--apply"});
  EXPECT_EQ(r.out, "Archived 1 item.\n");
  EXPECT_EQ(folder.sql("SELECT id FROM work_items WHERE state = 'archived' ORDER BY id"), "5\n8\n");
  r = folder.tavrel({"work", "archive", "--apply", "--json"});
  EXPECT_EQ(r.out, "{\n  \"archived\" : 0,\n  \"days\" : 30\n}\n");
  expectUsageErrors(
      folder,
      {
          {{"work", "archive", "--days", "0"}, "--days takes a positive number."},
          {{"work", "archive", "--days", "x", "--apply"}, "--days takes a positive number."},
          {{"work", "archive", "--days"}, "--days takes a positive number."},
          {{"work", "archive", "--apply", "--days", "106751991167300"},
           "--days takes a positive number."},
          {{"work", "archive", "now"}, "Unknown option \"now\"."},
          {{"work", "archive", "--days=3"}, "Unknown option \"--days=3\"."},
      });
}

TEST(WorkCommandsTest, ListRefusesBadWords) {
  WorkFolder folder;
  const std::string states =
      "--state takes one of: queued, doing, waiting, done, dropped, archived.";
  expectUsageErrors(folder,
                    {
                        {{"work", "list", "--limit", "0"}, "--limit takes a positive number."},
                        {{"work", "list", "--limit", "x"}, "--limit takes a positive number."},
                        {{"work", "list", "--limit"}, "--limit takes a positive number."},
                        {{"work", "list", "queued"}, "Unknown option \"queued\"."},
                        {{"work", "list", "--state", "Done"}, states},
                        {{"work", "list", "--state"}, states},
                        {{"work", "today", "now"}, "work today takes no options."},
                    });
}

TEST(WorkCommandsTest, VerbsChangeOneTask) {
  WorkFolder folder;
  auto r = folder.tavrel({"work", "start", "6", "now"});
  EXPECT_EQ(r.out, "Started: Call the plumber\n");
  // Back from done: the close row is marked undone.
  EXPECT_EQ(folder.sql("SELECT state FROM work_items WHERE id = 6"), "doing\n");
  r = folder.tavrel({"work", "done", "+1"});
  EXPECT_EQ(r.out, "Done: Send the deck\n");
  EXPECT_EQ(folder.sql("SELECT state, to_state, why FROM work_items JOIN work_completions ON "
                       "work_completions.work_item_id = work_items.id WHERE work_items.id = 1"),
            "done|done|Marked done.\n");
  r = folder.tavrel({"work", "later", "9", "soon"});
  EXPECT_EQ(r.out, "Quiet for 1440 min: Pay the rent\n");
  EXPECT_EQ(folder.sql("SELECT state, snoozed_until FROM work_items WHERE id = 9"),
            "queued|" + std::to_string(WorkFolder::kNow + 86'400'000) + "\n");
  r = folder.tavrel({"work", "later", "9", "30"});
  EXPECT_EQ(r.out, "Quiet for 30 min: Pay the rent\n");
  r = folder.tavrel({"work", "edit", "2", "Review", "the", "Q3", "budget"});
  EXPECT_EQ(r.out, "Renamed #2: Review the Q3 budget\n");
  EXPECT_EQ(folder.sql("SELECT title, title_edited FROM work_items WHERE id = 2"),
            "Review the Q3 budget|1\n");
  r = folder.tavrel({"--json", "work", "drop", "7"});
  EXPECT_EQ(r.out, "{\n  \"id\" : 7,\n  \"verb\" : \"drop\"\n}\n");
  r = folder.tavrel({"work", "drop", "7"});
  EXPECT_EQ(r.out, "Dropped: Water the plants\n");
  const std::string noID = " takes a task id — `tavrel work list` prints them.";
  const std::string minutes = "work later takes minutes, e.g. `work later 12 60`.";
  expectUsageErrors(folder,
                    {
                        {{"work", "done"}, "work done" + noID},
                        {{"work", "done", "x"}, "work done" + noID},
                        {{"work", "later", "1.5"}, "work later" + noID},
                        {{"work", "done", "999"}, "No task #999."},
                        {{"work", "later", "999", "0"}, "No task #999."},
                        {{"work", "later", "9", "0"}, minutes},
                        {{"work", "later", "9", "-5"}, minutes},
                        {{"work", "later", "9", "9223372036854775807"}, minutes},
                        {{"work", "edit", "9"}, "work edit takes the new words."},
                        {{"work", "edit", "9", " ", "\t"}, "work edit takes the new words."},
                    });
}

TEST(WorkCommandsTest, ScoreReadsTheAppetite) {
  WorkFolder folder;
  auto r = folder.tavrel({"work", "score"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Last 14 days, appetite assertive.");
  std::filesystem::create_directories(folder.folder() + "/Preferences");
  writeFile(folder.folder() + "/Preferences/app.tavrel.Tavrel.json",
            R"({"app.tavrel.Tavrel.attentionAppetite": "quiet"})");
  r = folder.tavrel({"work", "score", "--days", "7", "--days", "30"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Last 30 days, appetite quiet.");
  r = folder.tavrel({"work", "score", "--json"});
  EXPECT_NE(r.out.find("\"appetite\" : \"quiet\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"days\" : 14"), std::string::npos) << r.out;
  for (const char* key : {"advice", "attention", "completions", "deadlines", "precision", "sources",
                          "auto_closed", "by_rule", "unnudged"}) {
    EXPECT_NE(r.out.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  writeFile(folder.folder() + "/Preferences/app.tavrel.Tavrel.json",
            R"({"app.tavrel.Tavrel.attentionAppetite": "shy"})");
  r = folder.tavrel({"work", "score"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Last 14 days, appetite assertive.");
  expectUsageErrors(
      folder,
      {
          {{"work", "score", "7"}, "Unknown option \"7\"."},
          {{"work", "score", "--days"}, "--days takes a positive number."},
          {{"work", "score", "--days", "0"}, "--days takes a positive number."},
          {{"work", "score", "--days", "99999999999999"}, "--days takes a positive number."},
      });
}

TEST(WorkCommandsTest, RhythmLearnsThePartsOfTheDay) {
  WorkFolder folder({"--work", "--finished-work"});
  const std::string before = folder.dump();
  auto r = folder.tavrel({"work", "rhythm"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "send      10 done   afternoons (7 of 10)\n"
            "write     10 done   no clear part of the day (mornings 5 of 10)\n"
            "call      7 done    no opinion yet (needs 8)\n"
            "\n"
            "5 open task(s) would change; --apply writes them.\n");
  EXPECT_EQ(folder.dump(), before);
  r = folder.tavrel({"work", "rhythm", "--json"});
  EXPECT_NE(r.out.find("      \"busiest\" : \"afternoon\",\n      \"busiest_count\" : 7,\n"
                       "      \"completions\" : 10,\n      \"kind\" : \"send\",\n"
                       "      \"part\" : \"afternoon\"\n"),
            std::string::npos)
      << r.out;
  r = folder.tavrel({"work", "rhythm", "--apply", "--apply"});
  EXPECT_EQ(r.out.substr(r.out.rfind("\n\n")), "\n\n5 open task(s) updated.\n");
  EXPECT_EQ(folder.sql("SELECT part_of_day FROM work_items WHERE id = 1"), "afternoon\n");
  r = folder.tavrel({"work", "rhythm"});
  EXPECT_EQ(r.out.substr(r.out.rfind("\n\n")),
            "\n\n0 open task(s) would change; --apply writes them.\n");
  expectUsageErrors(folder, {{{"work", "rhythm", "now"}, "Unknown option \"now\"."}});
}

TEST(WorkCommandsTest, LabelsOfADay) {
  WorkFolder folder;
  auto r = folder.tavrel({"work", "labels"});
  EXPECT_EQ(r.out,
            "real\ttask 1\tisland\n"
            "missed\tcandidate screen:renew/insure the car\t-\n");
  r = folder.tavrel({"work", "labels", "--json", "--day", "2026-12-01"});
  EXPECT_EQ(r.out,
            "[{\"at\":1796117400000,\"day\":\"2026-12-01\",\"id\":1,\"label\":\"real\","
            "\"source\":\"island\",\"task\":1},{\"at\":1796118000000,\"candidate\":\"screen:"
            "renew\\/insure the car\",\"day\":\"2026-12-01\",\"id\":2,\"label\":\"missed\"}]\n");
  r = folder.tavrel({"work", "labels", "--day", "2026-11-30"});
  EXPECT_EQ(r.out, "No answers on that day.\n");
  r = folder.tavrel({"--json", "work", "labels", "--day", "2026-11-30"});
  EXPECT_EQ(r.out, "[]\n");
  expectUsageErrors(
      folder, {
                  {{"work", "labels", "2026-09-19"}, "work labels takes --day yyyy-MM-dd."},
                  {{"work", "labels", "--day", "2026-09-19", "--day"}, "--day takes yyyy-MM-dd."},
              });
}

TEST(WorkCommandsTest, PlanShowsThenWritesTheDay) {
  WorkFolder folder({"--work"}, "Europe/Berlin");
  ASSERT_EQ(folder.tavrel({"work", "add", "push", "the", "update"}).exitCode, 0);
  const std::string before = folder.dump();
  auto r = folder.tavrel({"work", "plan"});
  EXPECT_EQ(r.out,
            "1. Review the budget\n"
            "2. Send the deck\n"
            "3. Email Anna about the lease\n"
            "\n"
            "Would start: Review the budget. --apply writes the day and starts it.\n");
  const std::vector<std::string> sentence = {"work", "plan", "the",    "deck", "first,",
                                             "push", "the",  "update", "to",   "tomorrow,",
                                             "call", "the",  "bank"};
  r = folder.tavrel(sentence);
  EXPECT_EQ(r.out,
            "1. Send the deck\n"
            "2. Call the bank (new)\n"
            "3. Review the budget\n"
            "4. Email Anna about the lease\n"
            "\n"
            "Tomorrow: push the update\n"
            "\n"
            "Would start: Send the deck. --apply writes the day and starts it.\n");
  EXPECT_EQ(folder.dump(), before);
  std::vector<std::string> apply = sentence;
  apply.push_back("--apply");
  apply.insert(apply.begin(), "--json");
  r = folder.tavrel(apply);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"applied\" : true,\n"
            "  \"deferred\" : [\n    \"push the update\"\n  ],\n"
            "  \"from_sentence\" : true,\n"
            "  \"started\" : \"Send the deck\",\n"
            "  \"today\" : [\n"
            "    \"Send the deck\",\n"
            "    \"Call the bank (new)\",\n"
            "    \"Review the budget\",\n"
            "    \"Email Anna about the lease\"\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(folder.sql("SELECT id, state, day_rank, scheduled_for FROM work_items WHERE "
                       "day_rank IS NOT NULL OR scheduled_for IS NOT NULL ORDER BY id"),
            "1|doing|0|2026-12-01\n"
            "2|doing|2|2026-12-01\n"
            "3|waiting|3|2026-12-01\n"
            "10|queued||2026-12-01\n"
            "11|queued||2026-12-02\n"
            "12|queued|1|2026-12-01\n");
  EXPECT_EQ(folder.sql("SELECT title, source_kind FROM work_items WHERE id = 12"),
            "Call the bank|manual\n");
  // The snoozed task is never planned, even when named: the sentence names a new task.
  r = folder.tavrel({"work", "plan", "--all", "book", "the", "venue"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1. Book the venue (new)") << r.out;
}

}  // namespace
}  // namespace tavrel::e2e
