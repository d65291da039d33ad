#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/cli_error.h"
#include "cli/driver.h"

namespace tavrel::cli {
namespace {

// The read-write decision for every command and verb, including the words that are no verb.
TEST(CommandTableTest, WritesByCommandAndVerb) {
  struct Case {
    std::string command;
    std::vector<std::string> arguments;
    bool writes;
  } cases[] = {
      {"pause", {}, true},
      {"pause", {"15m"}, true},
      {"resume", {}, true},
      {"remask", {}, true},
      {"remask", {"--dry-run"}, true},
      {"work", {}, true},
      {"work", {"list"}, false},
      {"work", {"today"}, false},
      {"work", {"score", "--apply"}, false},
      {"work", {"archive"}, false},
      {"work", {"archive", "--apply"}, true},
      {"work", {"rhythm", "--apply"}, true},
      {"work", {"plan"}, false},
      {"work", {"plan", "tomorrow", "--apply"}, true},
      {"work", {"plan", "--apply=yes"}, false},
      {"work", {"add", "x"}, true},
      {"work", {"start", "1"}, true},
      {"work", {"done", "1"}, true},
      {"work", {"later", "1"}, true},
      {"work", {"drop", "1"}, true},
      {"work", {"edit", "1", "x"}, true},
      {"work", {"labels"}, true},
      {"work", {"frob"}, true},
      {"work", {"LIST"}, true},
      {"work", {""}, true},
      {"memory", {}, false},
      {"memory", {"review"}, false},
      {"memory", {"review", "--apply"}, true},
      {"memory", {"plan", "--dry"}, false},
      {"memory", {"plan", "--apply"}, true},
      {"memory", {"label"}, true},
      {"memory", {"replay"}, true},
      {"memory", {"rebuild"}, true},
      {"memory", {"rebuild", "--dry-run"}, false},
      {"memory", {"labels"}, false},
      {"memory", {"facts", "--apply"}, false},
      {"memory", {"report"}, false},
      {"memory", {"hour"}, false},
      {"memory", {"doctor"}, false},
      {"memory", {"frob", "--apply"}, false},
      {"memory", {"--apply"}, false},
      {"time", {}, false},
      {"time", {"report", "--apply"}, false},
      {"dump-recent", {"--apply"}, false},
      {"stats", {}, false},
      {"decide", {"replay"}, false},
      {"flow", {"start"}, false},
      {"frob", {"--apply"}, false},
  };
  for (const auto& c : cases) {
    std::string line = c.command;
    for (const auto& a : c.arguments) line += " " + a;
    EXPECT_EQ(Tavrel::writes(c.command, c.arguments), c.writes) << line;
  }
}

TEST(CommandTableTest, VerbErrorsListTheVerbsInTableOrder) {
  EXPECT_EQ(verbError("memory"),
            "memory takes one verb: labels, facts, review, report, hour, plan, doctor, label, "
            "replay or rebuild.");
  EXPECT_EQ(verbError("work"),
            "work takes one verb: list, today, add, start, done, later, drop, edit, archive, "
            "score, rhythm, plan or labels.");
  EXPECT_EQ(verbError("time"), "time takes one verb: report.");
}

TEST(CommandTableTest, RoutesByWordThenVerb) {
  ASSERT_EQ(findCommand("frob", {}), nullptr);
  ASSERT_EQ(findCommand("Search", {}), nullptr) << "words are matched case-sensitively";
  const CommandRow* row = findCommand("work", {"later", "3"});
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->takesVerb());
  EXPECT_EQ(row->verbs.size(), 5u);

  for (std::vector<std::string> args : {std::vector<std::string>{}, {"frob"}, {"--all", "list"}}) {
    row = findCommand("work", args);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->takesVerb());
    EXPECT_EQ(row->handler, &refuseVerb);
  }
  row = findCommand("island", {"ask", "what now"});
  ASSERT_NE(row, nullptr) << "a command without verbs reads its own words";
  EXPECT_FALSE(row->takesVerb());
}

TEST(CommandTableTest, HandlersRefuseWithTheirTexts) {
  GlobalOptions options;
  auto failureOf = [&](const CommandRow* row, std::string word, std::string verb) {
    CommandCall call{.options = options, .word = word, .verb = verb};
    try {
      row->handler(call);
    } catch (const CLIError& e) {
      return e;
    }
    return CLIError::failure("<no error>");
  };
  EXPECT_EQ(failureOf(findCommand("time", {}), "time", ""),
            CLIError::usage("time takes one verb: report."));
  EXPECT_EQ(failureOf(findCommand("work", {"edit"}), "work", "edit"),
            CLIError::failure("tavrel work edit is not available in this build of tavrel yet."));
  EXPECT_EQ(failureOf(findCommand("remask", {}), "remask", ""),
            CLIError::failure("tavrel remask is not available in this build of tavrel yet."));
}

// What every row must keep so that routing stays unambiguous and the usage text whole.
TEST(CommandTableTest, EveryWordIsOneWholeCommandOrVerbsWithOneFallback) {
  std::map<std::string, std::vector<const CommandRow*>> byWord;
  for (const CommandRow& row : commandTable()) {
    ASSERT_NE(row.handler, nullptr) << row.word;
    ASSERT_NE(row.section, nullptr) << row.word;
    byWord[row.word].push_back(&row);
    for (const UsageEntry& entry : row.usage) EXPECT_NE(entry.synopsis.size(), 0u) << row.word;
  }
  for (const auto& [word, rows] : byWord) {
    if (rows.size() == 1 && rows[0]->verbs.size() == 0) continue;
    int fallbacks = 0;
    std::set<std::string> verbs;
    for (const CommandRow* row : rows) {
      ASSERT_NE(row->verbs.size(), 0u) << word << ": a whole command shares its word";
      if (!row->takesVerb()) {
        ++fallbacks;
        EXPECT_EQ(row->handler, &refuseVerb) << word;
        continue;
      }
      for (const char* verb : row->verbs) {
        EXPECT_NE(std::string(verb), kOtherVerb) << word << ": the fallback row stands alone";
        EXPECT_TRUE(verbs.insert(verb).second) << word << " " << verb << " twice";
      }
    }
    EXPECT_EQ(fallbacks, 1) << word;
  }
}

}  // namespace
}  // namespace tavrel::cli
