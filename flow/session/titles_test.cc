#include "flow/session/titles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/test_paths.h"

namespace tavrel::flow {
namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(FlowHash, ShortHashIsFNV1aOverTheBytes) {
  EXPECT_EQ(FlowHash::shortHash(""), "cbf29ce484222325");
  EXPECT_EQ(FlowHash::shortHash("abc"), "e71fa2190541574b");
  // Leading zeros are kept: 16 digits always.
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/fnv1a_short.tsv");
  ASSERT_TRUE(in) << "missing golden file";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex, hash;
    fields >> hex >> hash;
    EXPECT_EQ(FlowHash::shortHash(fromHex(hex)), hash) << line.substr(0, 60);
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(FlowTitle, CleanDropsLeadingSpinnersAndBlanksOnly) {
  EXPECT_EQ(FlowTitle::clean("\u280B \u2733 Fix login"), "Fix login");
  EXPECT_EQ(FlowTitle::clean("Fix \u2733 login \u280B"), "Fix \u2733 login \u280B");
  EXPECT_EQ(FlowTitle::clean("\n\t  title \u2028"), "title");
  EXPECT_EQ(FlowTitle::clean("\u28F7\u25CF"), "");
  EXPECT_EQ(FlowTitle::spinnerGlyphs.size(), 48u);
}

TEST(FlowTitle, SameComparesCleanedTitlesIgnoringCase) {
  EXPECT_TRUE(FlowTitle::same("\u2819 fix LOGIN", "Fix login"));
  EXPECT_FALSE(FlowTitle::same("", ""));
  EXPECT_FALSE(FlowTitle::same("\u280B", "\u2819"));  // both clean to nothing
  EXPECT_FALSE(FlowTitle::same("build", "build all"));
}

TEST(FlowTitle, MachineNames) {
  struct Case {
    const char* title;
    bool machine;
  } cases[] = {
      {"", true},
      {"  \u280B ", true},
      {"brave-otter", true},
      {"brave_otter", true},
      {"-zsh", true},
      {"*scratch*", true},
      {"*", false},
      {"codex", true},
      {"Gemini CLI", true},
      {"Claude Code in brave-otter", true},
      {"claude code in  -zsh", true},
      {"Brave-otter", false},
      {"fix-login-page", false},
      {"Claude Code in my repo", false},
      {"Claude Code in ", false},
      {"Fix the login page", false},
      {"héllo-wörld", true},
      {"a-", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowTitle::isMachineName(c.title), c.machine) << c.title;
}

TEST(FlowTitle, ReplacesByPrecedence) {
  using S = FlowTitleSource;
  struct Case {
    const char* current;
    std::optional<S> currentSource;
    const char* candidate;
    S candidateSource;
    bool replaces;
  } cases[] = {
      {"Mine", S::user, "Other", S::user, false},            // a user's title stays
      {"", std::nullopt, "brave-otter", S::provider, true},  // anything beats nothing
      {"Window", S::window, "Session", S::session, false},   // lower precedence
      {"Session", S::session, "Window", S::window, true},
      {"Fix login", S::provider, "\u280B fix LOGIN", S::window, false},  // the same title
      {"Fix login", S::provider, "brave-otter", S::window, false},       // a machine name
      {"Fix login", S::provider, "  ", S::window, false},                // empty once cleaned
      {"Old", std::nullopt, "New", S::provider, true},                   // absent counts 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlowTitle::replaces(c.current, c.currentSource, c.candidate, c.candidateSource),
              c.replaces)
        << c.current << " <- " << c.candidate;
  }
}

}  // namespace
}  // namespace tavrel::flow
