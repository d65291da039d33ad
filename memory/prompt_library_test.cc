#include "memory/prompt_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "llm/gateway_test_support.h"
#include "memory/memory_errors.h"
#include "store/ownership/write_lease_test_support.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using store::testing::ScratchDir;

class PromptLibraryTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  PromptLibrary library() const { return PromptLibrary{dir_.path()}; }
  MemoryError errorOf(const std::string& name, const std::optional<std::string>& fallback) {
    try {
      library().render(name, fallback, {});
    } catch (const MemoryError& e) {
      return e;
    }
    ADD_FAILURE() << name << " rendered";
    return MemoryError::prompt("");
  }
  ScratchDir dir_;
};

TEST_F(PromptLibraryTest, RendersPlaceholdersAsWritten) {
  struct Case {
    const char* name;
    std::string text;
    PromptLibrary::Variables variables;
    std::string rendered;
  };
  const Case cases[] = {
      {"spaces inside the markers name the same placeholder",
       "{{day}} and {{ day }}.",
       {{"day", "Monday"}},
       "Monday and Monday."},
      {"an unknown name stays as written", "a {{  who }} b {{who}}", {}, "a {{  who }} b {{who}}"},
      {"a value is inserted literally",
       "x {{v}} y",
       {{"v", "{{v}} and {{w}}"}, {"w", "W"}},
       "x {{v}} and {{w}} y"},
      {"an unclosed marker leaves the rest alone",
       "{{a}} then {{a and more",
       {{"a", "1"}},
       "1 then {{a and more"},
      {"an empty name stays", "{{}} and {{ }}", {{"x", "no"}}, "{{}} and {{ }}"},
      {"unused variables are ignored", "plain", {{"x", "1"}}, "plain"},
  };
  for (const Case& c : cases) {
    write("t.md", c.text);
    EXPECT_EQ(library().render("t", std::nullopt, c.variables), c.rendered) << c.name;
  }
}

TEST_F(PromptLibraryTest, LogsEachMissingVariableOnceUnderTheAskedName) {
  write("identity.md", "{{today}} {{ categories }} {{categories}} {{}} {{current_facts}}");
  llm::testing::LogCapture log;
  library().render("identity_refresh", "identity", {{"today", "2024-05-01"}});
  const std::vector<std::string> lines = log.take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "memory: prompt identity_refresh missing variables: "
                       "categories,current_facts"),
            1)
      << ::testing::PrintToString(lines);
}

TEST_F(PromptLibraryTest, FallsBackAndNamesBothFilesWhenNeitherExists) {
  write("identity.md", "fallback {{today}}");
  EXPECT_EQ(library().templateNamed("identity_refresh", "identity").name, "identity");
  EXPECT_EQ(library().render("identity_refresh", "identity", {{"today", "T"}}), "fallback T");

  write("identity_refresh.md", "own {{today}}");
  EXPECT_EQ(library().render("identity_refresh", "identity", {{"today", "T"}}), "own T");

  EXPECT_EQ(errorOf("rollup_week", "rollup_long"),
            MemoryError::prompt("neither rollup_week.md nor rollup_long.md in " + dir_.path()));
  const MemoryError alone = errorOf("wiki_page", std::nullopt);
  EXPECT_EQ(alone.text().rfind("wiki_page.md: ", 0), 0u) << alone.text();
  EXPECT_NE(alone.text().find(dir_ / "wiki_page.md"), std::string::npos) << alone.text();
  EXPECT_EQ(alone.description().rfind("prompt: wiki_page.md: ", 0), 0u);

  // A missing folder fails the same way.
  EXPECT_THROW((PromptLibrary{dir_ / "nowhere"}.render("memory_judge", std::nullopt, {})),
               MemoryError);
}

TEST_F(PromptLibraryTest, AnEditedFileCountsFromTheNextRender) {
  write("memory_judge.md", "one {{today}}");
  EXPECT_EQ(library().render("memory_judge", std::nullopt, {{"today", "d"}}), "one d");
  write("memory_judge.md", "two {{today}}");
  EXPECT_EQ(library().render("memory_judge", std::nullopt, {{"today", "d"}}), "two d");
}

// Every shipped template renders with exactly the variables its step passes.
TEST(ShippedPromptsTest, UseTheirStepsVariablesAndNothingElse) {
  const std::map<std::string, std::vector<std::string>> variables = {
      {"session_digest", {"session_id", "app", "started_at", "ended_at"}},
      {"rollup_short", {"level", "period", "period_start", "period_end", "source_count"}},
      {"rollup_long", {"level", "period", "period_start", "period_end", "source_count"}},
      {"followup_review", {"day"}},
      {"identity_refresh", {"today", "categories", "open_followups", "current_facts"}},
      {"memory_judge", {"today"}},
      {"wiki_page", {"name", "type", "aliases", "today", "allowed_snapshot_ids"}},
  };
  const PromptLibrary shipped{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"};
  size_t seen = 0;
  for (const char* name : PromptLibrary::shippedNames) {
    ++seen;
    ASSERT_TRUE(variables.count(name)) << name;
    const llm::PromptTemplate t = shipped.templateNamed(name);
    std::vector<std::string> used = t.variables();
    std::vector<std::string> expected = variables.at(name);
    std::sort(used.begin(), used.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(used, expected) << name;
    PromptLibrary::Variables values;
    for (const std::string& v : expected) values[v] = "<" + v + ">";
    EXPECT_EQ(shipped.render(name, std::nullopt, values).find("{{"), std::string::npos) << name;
  }
  EXPECT_EQ(seen, variables.size());
  // The rollup levels reach the shipped files through their fallbacks.
  EXPECT_EQ(shipped.templateNamed("rollup_hour", "rollup_short").name, "rollup_short");
  EXPECT_EQ(shipped.templateNamed("rollup_year", "rollup_long").name, "rollup_long");
}

}  // namespace
}  // namespace tavrel::memory
