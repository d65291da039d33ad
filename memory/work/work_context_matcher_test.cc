#include "memory/work/work_context_matcher.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tavrel::memory {
namespace {

namespace M = WorkContextMatcher;

M::Window window(std::string text, std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> url = std::nullopt,
                 std::optional<std::string> path = std::nullopt) {
  M::Window w;
  w.snapshotID = 7;
  w.appBundleID = "com.example.app";
  w.title = std::move(title);
  w.url = std::move(url);
  w.documentPath = std::move(path);
  w.text = std::move(text);
  return w;
}

M::Target target(std::string title, std::optional<std::string> counterpart = std::nullopt,
                 std::optional<std::string> project = std::nullopt) {
  return M::Target{42, std::move(title), std::move(counterpart), std::move(project)};
}

TEST(WorkContextMatcherTest, RulesInOrder) {
  struct Case {
    const char* name;
    M::Window window;
    M::Target target;
    std::optional<M::Rule> rule;
    double confidence;
    std::string why;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"counterpart",
       window("Chat with Anna Petrova about rent"),
       target("Call about rent", " Anna Petrova\n"),
       M::Rule::counterpart,
       0.9,
       "Anna Petrova is here, and this is owed to them.",
       {"anna", "petrova"}},
      {"hyphenated counterpart against a hyphenated window token",
       window("Mail from Jean-Luc today"),
       target("Reply", "Jean-Luc"),
       std::nullopt,
       0,
       "",
       {}},
      {"one-letter counterpart", window("x y z"), target("Reply", "x"), std::nullopt, 0, "", {}},
      {"punctuation counterpart",
       window("... !!"),
       target("Reply", "..."),
       std::nullopt,
       0,
       "",
       {}},
      {"identifier without case",
       window("Opened Report.PDF"),
       target("Send report.pdf to Bob"),
       M::Rule::identifier,
       0.85,
       "report.pdf is on screen, and the task names it.",
       {"report.pdf"}},
      {"ticket key",
       window("PROJ-42 in review"),
       target("Fix proj-42"),
       M::Rule::identifier,
       0.85,
       "proj-42 is on screen, and the task names it.",
       {"proj-42"}},
      {"two shared words",
       window("Quarterly budget spreadsheet"),
       target("Finish the quarterly budget"),
       M::Rule::words,
       0.65,
       "Shares budget, quarterly with the task.",
       {"budget", "quarterly"}},
      {"four shared words cap at 0.8",
       window("alpha bravo charlie delta"),
       target("alpha bravo charlie delta"),
       M::Rule::words,
       0.8,
       "Shares alpha, bravo, charlie with the task.",
       {"alpha", "bravo", "charlie", "delta"}},
      {"three shared words",
       window("alpha bravo charlie"),
       target("alpha bravo charlie"),
       M::Rule::words,
       0.75,
       "Shares alpha, bravo, charlie with the task.",
       {"alpha", "bravo", "charlie"}},
      {"one word and the project",
       window("Kestrel board: budget"),
       target("Update budget", std::nullopt, "Kestrel"),
       M::Rule::project,
       0.5,
       "In kestrel, and shares budget.",
       {"budget"}},
      {"one word without the project",
       window("the budget"),
       target("Update budget", std::nullopt, "Kestrel"),
       std::nullopt,
       0,
       "",
       {}},
      {"vocabulary and stop words only",
       window("please review this update"),
       target("Please review this update", std::nullopt, "review"),
       std::nullopt,
       0,
       "",
       {}},
      {"empty window",
       window(""),
       target("anything here", "Anna Petrova"),
       std::nullopt,
       0,
       "",
       {}},
      {"decomposed accents equal composed ones",
       window("Cafe\u0301 menu plans and re\u0301sume\u0301"),
       target("Caf\u00e9 r\u00e9sum\u00e9"),
       M::Rule::words,
       0.65,
       "Shares caf\u00e9, r\u00e9sum\u00e9 with the task.",
       {"caf\u00e9", "r\u00e9sum\u00e9"}},
  };
  for (const Case& c : cases) {
    auto found = M::matches(c.window, {c.target});
    if (!c.rule) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].rule, *c.rule) << c.name;
    EXPECT_EQ(found[0].confidence, c.confidence) << c.name;
    EXPECT_EQ(found[0].why, c.why) << c.name;
    EXPECT_EQ(found[0].terms, c.terms) << c.name;
    EXPECT_EQ(found[0].workItemID, 42) << c.name;
    EXPECT_EQ(found[0].snapshotID, 7) << c.name;
  }
}

TEST(WorkContextMatcherTest, KindOfWindow) {
  auto kindOf = [](M::Window w) {
    w.text = "alpha bravo";
    auto found = M::matches(w, {target("alpha bravo")});
    return found.at(0).kind;
  };
  M::Window w = window("");
  EXPECT_EQ(kindOf(w), M::Kind::document);
  w.url = "https://example.org";
  EXPECT_EQ(kindOf(w), M::Kind::page);
  w.documentPath = "/tmp/a.txt";
  EXPECT_EQ(kindOf(w), M::Kind::file);
  w.isMessaging = true;
  EXPECT_EQ(kindOf(w), M::Kind::message);
  w.isTerminal = true;
  EXPECT_EQ(kindOf(w), M::Kind::terminal);
}

TEST(WorkContextMatcherTest, TokensNamesAndIdentifiers) {
  EXPECT_EQ(M::tokens("Fix PROJ-42, see docs/guide_v2!"),
            (std::vector<std::string>{"fix", "proj-42", "see", "docs/guide_v2"}));
  EXPECT_EQ(M::names("Jean-Luc O'Neil x"), (std::vector<std::string>{"jean", "luc", "neil"}));
  EXPECT_EQ(M::identifiers("1.2.3 2024-05-01 well-known docs/guide proj-42 notes.txt a.b "
                           "site.example.com x.toolong v1.2 end."),
            (std::vector<std::string>{"docs/guide", "proj-42", "notes.txt", "site.example.com"}));
}

TEST(WorkContextMatcherTest, SearchableCutsTheTextAtFourThousandCharacters) {
  std::string text;
  for (int i = 0; i < 4100; ++i) text += "e\u0301";  // one character, two code points
  M::Window w = window(text, "T", "", std::nullopt);
  std::string s = M::searchable(w);
  EXPECT_EQ(s.rfind("T \n  \n ", 0), 0u);
  EXPECT_EQ(s.size(), std::string("T \n  \n ").size() + 4000 * std::string("e\u0301").size());
  // Text past the cut is never searched.
  M::Window late = window(std::string(4000, 'a') + " kestrel falcon");
  EXPECT_TRUE(M::matches(late, {target("kestrel falcon")}).empty());
}

TEST(WorkContextMatcherTest, TurkishLocaleDoesNotChangeAMatch) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  auto found = M::matches(window("INVOICE-2024A.PDF"), {target("Send invoice-2024a.pdf")});
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, M::Rule::identifier);
}

TEST(WorkContextMatcherTest, OddTextNeverCrashes) {
  const char* texts[] = {"\u0301\u0301\u0301",
                         "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                         "Привет world 你好 مرحبا",
                         "\xFF\xFE\x80",
                         "--- /// ...",
                         ""};
  for (const char* t : texts) {
    M::Window w = window(t, t, t, t);
    EXPECT_NO_THROW(M::matches(w, {target(t, t, t), target("alpha bravo", "Anna", "p")})) << t;
  }
}

}  // namespace
}  // namespace tavrel::memory
