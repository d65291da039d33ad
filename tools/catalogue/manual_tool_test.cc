#include "tools/catalogue/manual_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/catalogue/catalogue_test_support.h"

namespace tavrel::tools {
namespace {

constexpr const char* kManualText =
    "Intro before any section\n"
    "### Ignored subheading\n"
    "## What gets captured\n"
    "Screen text.\n"
    "### Time tracking details\n"
    "Foreground time.\n"
    "## Using Tavrel from other AI tools\n"
    "MCP setup.\n"
    "## Time\n"
    "Exact heading.\n"
    "## What gets captured\n"
    "Second copy.\n"
    "#### Not a heading\n"
    " ## Not a heading either";

// A folder with a manual, removed with the fixture.
struct ManualFixture : ::testing::Test {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavrel-manual-" + std::to_string(::getpid()));
  std::string manual = (dir / "manual.md").string();
  ManualFixture() {
    std::filesystem::create_directories(dir);
    write(manual, kManualText);
  }
  ~ManualFixture() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ToolResult read(const ReadManualTool& base, ToolJSON arguments, int budget = 60'000) {
    ReadManualTool tool = base;
    ToolContext context = cattest::contextAt(0);
    context.maxTextChars = budget;
    return tool.invoke(arguments, context);
  }
};

TEST(ManualDocumentTest, ParsesSectionsAndFindsThem) {
  ManualDocument doc(kManualText);
  EXPECT_EQ(doc.headings,
            (std::vector<std::string>{"What gets captured", "Using Tavrel from other AI tools",
                                      "Time", "What gets captured"}));
  EXPECT_EQ(doc.outline.size(), 5u);
  EXPECT_EQ(doc.outline[1], "### Time tracking details");
  EXPECT_EQ(doc.sections[3].body,
            "## What gets captured\nSecond copy.\n#### Not a heading\n ## Not "
            "a heading either");
  struct Case {
    const char* query;
    const char* heading;
  };
  const Case cases[] = {{"captured", "What gets captured"},
                        {"time", "Time"},
                        {"tracking", "What gets captured"},
                        {" mcp ", "Using Tavrel from other AI tools"},
                        {"Claude Code", "Using Tavrel from other AI tools"},
                        {"TOOLS", "Using Tavrel from other AI tools"},
                        {"cli", ""},
                        {"  ", ""}};
  for (const Case& c : cases) {
    std::optional<ManualDocument::Section> found = doc.section(c.query);
    EXPECT_EQ(found ? found->heading : "", c.heading) << c.query;
  }
  EXPECT_TRUE(ManualDocument("").sections.empty());
}

TEST_F(ManualFixture, ReadsTheOutlineASectionOrTheWholeTextCut) {
  ReadManualTool tool(manual, (dir / "missing-guide.md").string());
  ToolResult outline = read(tool, object({{"headings_only", true}, {"section", "x"}}));
  EXPECT_EQ(outline.summary, "manual outline, 4 section(s), 5 heading(s)");
  EXPECT_EQ(*outline.payload.find("section"), ToolJSON("x"));

  ToolResult section = read(tool, object({{"section", "MCP"}}), 12);
  EXPECT_EQ(section.summary, "manual section 'Using Tavrel from other AI tools'");
  EXPECT_EQ(*section.payload.find("content"), ToolJSON("## Using Tav"));
  EXPECT_EQ(*section.payload.find("truncated"), ToolJSON(true));

  ToolResult missing = read(tool, object({{"section", "billing"}}));
  EXPECT_EQ(missing.message,
            "read_manual: no section matching 'billing'. Available sections: What gets captured, "
            "Using Tavrel from other AI tools, Time, What gets captured");

  ToolResult whole = read(tool, object({{"section", "  "}}), -5);
  EXPECT_EQ(*whole.payload.find("content"), ToolJSON(""));
  EXPECT_EQ(*whole.payload.find("truncated"), ToolJSON(true));
  EXPECT_EQ(whole.summary, "manual, 4 section(s)");

  write((dir / "guide.md").string(), "## How to use Tavrel\nStart here.");
  ReadManualTool guided(manual, (dir / "guide.md").string());
  ToolResult full = read(guided, object());
  EXPECT_EQ(*full.payload.find("headings")->asArray().begin(), ToolJSON("How to use Tavrel"));
  EXPECT_EQ(*full.payload.find("next_step"),
            ToolJSON("Answer from this text; say what it does not cover."));
}

TEST_F(ManualFixture, AnythingButAReadableRegularFileIsNoManual) {
  const std::string fifo = (dir / "fifo.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad = (dir / "bad.md").string();
  write(bad, "## Broken \xff text");
  for (const std::string& path : {(dir / "none.md").string(), dir.string(), fifo, bad}) {
    ReadManualTool tool(path, std::nullopt);
    ToolResult r = read(tool, object());
    EXPECT_EQ(r.errorCode(), ToolErrorCode::notFound) << path;
    EXPECT_EQ(r.message, "read_manual: no manual installed");
  }
}

}  // namespace
}  // namespace tavrel::tools
