#include "tools/terminal_pane.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

using TerminalPane::unsentInput;
using TerminalPane::usableName;

const std::optional<std::string> kNone;

TEST(TerminalPane, UsableNames) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"  zsh ", kNone},
      {"-bash", kNone},
      {"~/src/app", kNone},
      {"3f2a9c1", kNone},
      {"deadbeefcafe", "deadbeefcafe"},
      {"\uff13\uff46\uff12\uff41\uff19\uff43\uff11", kNone},  // a fullwidth hash
      {"a", kNone},
      {"---", kNone},
      {"Claude Code", kNone},
      {" deploy-fix\n", "deploy-fix"},
      {std::string(100, 'n'), std::string(80, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(usableName(c.text), c.name) << c.text;
  EXPECT_TRUE(TerminalPane::isPath("docs/notes.txt"));
  EXPECT_FALSE(TerminalPane::isPath("a / b"));
  EXPECT_FALSE(TerminalPane::isHash("3f2a9c"));  // 6 characters
  EXPECT_FALSE(TerminalPane::isHash("deadbeef"));
}

TEST(TerminalPane, AgentNamesAndTables) {
  for (const char* name : {"Claude Code", "codex-cli", "Cursor Rules", "Gemini CLI"}) {
    EXPECT_TRUE(TerminalPane::namesAnAgent(name)) << name;
  }
  for (const char* name : {"Terminal", "claudette", "Cursor"}) {
    EXPECT_FALSE(TerminalPane::namesAnAgent(name)) << name;
  }
  EXPECT_EQ(TerminalPane::terminalBundleIDs().size(), 7u);
  EXPECT_EQ(TerminalPane::terminalAppNames().size(), 8u);
  EXPECT_EQ(TerminalPane::agentNameWords().size(), 7u);
  EXPECT_EQ(TerminalPane::genericNames().size(), 40u);
}

TEST(TerminalPane, NamesFromRuledLabels) {
  EXPECT_EQ(TerminalPane::nameInPaneLabelOf("$ make\n\u2500\u2500\u2500\u2500 deploy-fix "
                                            "\u2500\u2500\u2500\u2500\nok"),
            "deploy-fix");
  EXPECT_EQ(TerminalPane::nameInPaneLabelOf("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"),
            kNone);
  EXPECT_EQ(
      TerminalPane::nameInPaneLabelOf("\u2500\u2500\u2500\u2500 claude \u2500\u2500\u2500\u2500"),
      kNone);
  // A ruled line with a box corner and a title, after a plain rule, CR LF line ends.
  EXPECT_EQ(TerminalPane::nameInPaneLabelOf("\u2550\u2550\u2550\u2550\r\n\u256d\u2500\u2500\u2500"
                                            "\u2500 Fix login \u2500\u256e\r\n"),
            "Fix login");
  EXPECT_EQ(TerminalPane::longestRuleRun("\u2500\u2500x\u2500\u2500\u2500"), 3);
  EXPECT_FALSE(TerminalPane::isRule("\u2500\u2500\u2500\u2500 1"));
}

TEST(TerminalPane, UnsentInput) {
  const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500";
  struct Case {
    std::string text;
    std::optional<std::string> draft;
  };
  const Case cases[] = {
      {rule + "\n\u276f fix the tests\n  and rerun\n" + rule, "fix the tests and rerun"},
      // A prompt with only its marker and no continuation: the search goes on upwards.
      {rule + "\n\u276f older draft\n" + rule + "\n\n" + rule + "\n\u276f\n" + rule, "older draft"},
      {rule + "\n\u276f never closed\n  more", kNone},
      {"plain line\n\u276f no rule above\n" + rule, kNone},
      {rule + "\n\n   \n\u2502 > draft \u2502\n" + rule, "draft"},
      {rule + "\n>text\n" + rule, kNone},
      {rule + "\n\u203a " + std::string(400, 'w') + "\n" + rule, std::string(300, 'w')},
      {"", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(unsentInput(c.text), c.draft) << c.text;
}

}  // namespace
}  // namespace tavrel::tools
