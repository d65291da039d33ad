#include "llm/prompt_template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "llm/spend_meter.h"

namespace tavrel::llm {
namespace {

using V = PromptTemplate::Variables;

PromptTemplate body(std::string text) { return PromptTemplate{"t", std::move(text)}; }

TEST(PromptTemplate, RenderAndVariables) {
  struct Case {
    const char* body;
    V vars;
    const char* rendered;
    std::vector<std::string> variables;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"Hello {{ name }}!", {{"name", "Ada"}}, "Hello Ada!", {"name"}, {}},
      {"Hello {{ name }}!", {}, "Hello {{ name }}!", {"name"}, {"name"}},
      // One placeholder whatever blanks or tabs surround the name; case matters.
      {"{{name}}{{ name }}{{\tname\t}}{{ Name }}",
       {{"name", "x"}},
       "xxx{{ Name }}",
       {"name", "Name"},
       {"Name"}},
      // Values are inserted as they stand, never filled again.
      {"a {{v}} b", {{"v", "{{w}}"}, {"w", "no"}}, "a {{w}} b", {"v"}, {}},
      // An opening marker without a closing one is plain text.
      {"x {{ open", {{"open", "no"}}, "x {{ open", {}, {}},
      {"{{a}} {{b}} {{a}}", {{"b", "B"}}, "{{a}} B {{a}}", {"a", "b"}, {"a"}},
      // A name spans lines; "{{" inside a name starts nothing.
      {"{{ multi\nline }}", {{"multi\nline", "M"}}, "M", {"multi\nline"}, {}},
      {"{{ a {{ b }} c }}", {{"a {{ b", "1"}}, "1 c }}", {"a {{ b"}, {}},
      // An empty name is looked up like any other, but is no variable.
      {"[{{ }}]", {{"", "E"}}, "[E]", {}, {}},
      // A no-break space (a space separator) is trimmed like a blank.
      {"{{\u00a0n\u00a0}}", {{"n", "N"}}, "N", {"n"}, {}},
      {"", {}, "", {}, {}},
  };
  for (const Case& c : cases) {
    PromptTemplate t = body(c.body);
    EXPECT_EQ(t.render(c.vars), c.rendered) << c.body;
    EXPECT_EQ(t.variables(), c.variables) << c.body;
    EXPECT_EQ(t.missingVariables(c.vars), c.missing) << c.body;
  }
}

TEST(PromptTemplate, RenderSplit) {
  const std::set<std::string> vol = {"now", "screen"};
  struct Case {
    const char* body;
    const char* stable;
    const char* changing;
  };
  const Case cases[] = {
      {"first {{a}}\nnow: {{now}}\nlast", "first A\nlast", "now: T"},
      // The blank lines on both sides of a taken-out line fold into one.
      {"intro\n\n{{ now }}\n\nend", "intro\n\nend", "T"},
      {"a\n \n\t\n\nb", "a\n \nb", ""},
      // Leading and trailing white space and line breaks are trimmed from both parts.
      {"\n\n  text  \n\n", "text", ""},
      {"{{screen}}\n{{now}} and {{a}}", "", "S\nT and A"},
      // A carriage return stays with its line: such a line is not blank.
      {"a\r\n\r\nb", "a\r\n\r\nb", ""},
  };
  V vars = {{"a", "A"}, {"now", "T"}, {"screen", "S"}};
  for (const Case& c : cases) {
    PromptTemplate::Split split = body(c.body).renderSplit(vars, vol);
    EXPECT_EQ(split.stable, c.stable) << c.body;
    EXPECT_EQ(split.volatile_, c.changing) << c.body;
  }
}

class PromptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavrel-prompts-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    ::chmod((dir_ + "/locked.md").c_str(), 0600);
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string dir_;
};

PromptTemplate::Error loadError(const std::string& name, const std::string& dir) {
  try {
    PromptTemplate::load(name, dir);
  } catch (const PromptTemplate::Error& e) {
    return e;
  }
  ADD_FAILURE() << name << " loaded";
  return PromptTemplate::Error::notFound("", "");
}

TEST_F(PromptFiles, Load) {
  write("brief.md", "  # Brief\n\nYou are {{ who }}.\n");
  PromptTemplate t = PromptTemplate::load("brief", dir_);
  EXPECT_EQ(t.name, "brief");
  EXPECT_EQ(t.system, "  # Brief\n\nYou are {{ who }}.\n");  // unchanged, untrimmed
  write("flow_judge.md", "judge");
  EXPECT_EQ(PromptTemplate::loadRole(ModelRole::flowJudge, dir_),
            (PromptTemplate{"flow_judge", "judge"}));

  PromptTemplate::Error missing = loadError("nothing", dir_);
  EXPECT_EQ(missing, PromptTemplate::Error::notFound("nothing", dir_ + "/nothing.md"));
  EXPECT_EQ(missing.description(),
            "notFound(name: \"nothing\", path: \"" + dir_ + "/nothing.md\")");
}

TEST_F(PromptFiles, OddFilesAreUnreadableAndNeverBlock) {
  // A FIFO would hang an ordinary read until someone wrote to it.
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.md").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ + "/folder.md");
  std::filesystem::create_symlink(dir_ + "/gone", dir_ + "/dangling.md");
  std::filesystem::create_symlink("/dev/zero", dir_ + "/device.md");
  write("latin1.md", "caf\xe9");
  write("locked.md", "secret");
  ::chmod((dir_ + "/locked.md").c_str(), 0);

  struct Case {
    const char* name;
    PromptTemplate::Error::Kind kind;
    const char* reason;  // empty: any
  };
  const Case cases[] = {
      {"fifo", PromptTemplate::Error::Kind::unreadable, "not a regular file"},
      {"folder", PromptTemplate::Error::Kind::unreadable, "not a regular file"},
      {"device", PromptTemplate::Error::Kind::unreadable, "not a regular file"},
      {"dangling", PromptTemplate::Error::Kind::notFound, ""},
      {"latin1", PromptTemplate::Error::Kind::unreadable, "not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    PromptTemplate::Error e = loadError(c.name, dir_);
    EXPECT_EQ(e.kind(), c.kind) << c.name;
    EXPECT_EQ(e.name(), c.name);
    if (*c.reason) {
      EXPECT_EQ(e.reason(), c.reason) << c.name;
    }
  }
  if (::geteuid() != 0) {  // root reads anything
    PromptTemplate::Error e = loadError("locked", dir_);
    EXPECT_EQ(e.kind(), PromptTemplate::Error::Kind::unreadable);
    EXPECT_EQ(e.reason(), "Permission denied");
  }
  // No failed read changed a file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "/fifo.md"));
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/latin1.md"), 4u);
}

// The prompt clock names its zone explicitly, so the process's TZ makes no difference.
TEST(PromptClock, LocalTimestampUnderSeveralTZ) {
  const double instant = 1772717400;  // 2026-03-05T13:30:00Z
  struct Case {
    const char* zone;
    double at;
    const char* expected;
  };
  const Case cases[] = {
      {"Europe/Berlin", instant, "2026-03-05T14:30:00+01:00 (Thursday, Europe/Berlin)"},
      {"UTC", instant, "2026-03-05T13:30:00Z (Thursday, UTC)"},
      {"America/New_York", instant, "2026-03-05T08:30:00-05:00 (Thursday, America/New_York)"},
      {"Asia/Kolkata", instant, "2026-03-05T19:00:00+05:30 (Thursday, Asia/Kolkata)"},
      // Across midnight and in summer time.
      {"Pacific/Auckland", instant, "2026-03-06T02:30:00+13:00 (Friday, Pacific/Auckland)"},
      {"Europe/Berlin", 1782995400, "2026-07-02T14:30:00+02:00 (Thursday, Europe/Berlin)"},
      {"Nowhere/Special", instant, "2026-03-05T13:30:00Z (Thursday, Etc/Unknown)"},
  };
  const char* saved = std::getenv("TZ");
  std::string restore = saved ? saved : "";
  for (const char* tz : {"UTC", "Europe/Berlin", "America/Los_Angeles", "Australia/Lord_Howe"}) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    for (const Case& c : cases)
      EXPECT_EQ(PromptClock::localTimestamp(c.at, c.zone), c.expected) << c.zone << " TZ=" << tz;
    // The spend meter's months are UTC whatever the local zone says.
    EXPECT_EQ(SpendMeter::monthKey(1775001540), "2026-3") << tz;
  }
  if (saved) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tavrel::llm
