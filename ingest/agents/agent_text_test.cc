// Prompt, reply and body cleaning of agent log text, with the production mask.
#include "ingest/agents/agent_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ingest/agents/agent_test_support.h"
#include "ingest/ingest_errors.h"
#include "tests/test_paths.h"

namespace tavrel::ingest {
namespace {

using engine::PyJSON;

using agenttest::oracleMask;

std::string promptOf(const std::string& text) {
  auto p = AgentText::cleanPrompt(text, oracleMask());
  return p ? p->string() : "<none>";
}

TEST(AgentTextPrompt, CleansAsTheStepsSay) {
  const std::pair<std::string, std::string> cases[] = {
      {"fix the build", "fix the build"},
      {"", "<none>"},
      {"  <bash-input>ls -la</bash-input>\n", "! ls -la"},
      {"<command-name>/review</command-name> <command-args>  </command-args>", "<none>"},
      {"<command-name> /review </command-name>x<command-args> pr 12 </command-args>",
       "/review pr 12"},
      {"# Files mentioned by the user\n- a.c\n## My request for Codex:\nmake it fast",
       "make it fast"},
      {"intro\n## My request:\nkeep all", "intro\n## My request:\nkeep all"},
      {"<pasted_content id=1>lots</pasted_content>", "<none>"},
      {"see <pasted_content>x</pasted_content>  here", "see [pasted] here"},
      {"[Request interrupted by user for tool use]", "<none>"},
      {"  [request INTERRUPTED by user", "<none>"},
      {"This session is being continued from before", "<none>"},
      {"<local-command-stdout>x</local-command-stdout>", "<none>"},
      {"a <system-reminder>hidden</system-reminder> b", "a b"},
      {"x &lt;system-reminder&gt;kept&lt;/system-reminder&gt;",
       "x <system-reminder>kept</system-reminder>"},
      {"&lt;system-reminder&gt;", "<none>"},  // unescaped, it opens with a lowercase tag
      {"look [Image #1] and <image src=a></image> here", "look and here"},
      {"a \t b\r\n\n  c", "a b\nc"},
      {"123 456", "[masked:otp]"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(promptOf(in), want) << in;
  auto spaced = [](size_t n) {  // "a a a ..." of n code points
    std::string s = "a";
    while (s.size() < n) s += s.size() + 1 < n ? " a" : "b";
    return s;
  };
  EXPECT_EQ(promptOf(spaced(1001)), spaced(1001).substr(0, 999) + "\u2026");
  EXPECT_EQ(promptOf(spaced(1000)), spaced(1000));
  EXPECT_FALSE(AgentText::cleanPrompt(std::nullopt, oracleMask()));
}

TEST(AgentTextReply, ShortensTheMaskedTextAndCountsTheCleanedOne) {
  std::string a705 = "a";
  for (int i = 0; i < 352; ++i) a705 += " a";
  auto r705 = AgentText::replyText(a705, oracleMask());
  ASSERT_TRUE(r705);
  EXPECT_EQ(r705->text.string(), a705);
  EXPECT_EQ(r705->chars, 705);
  std::string a706 = "b" + a705;
  auto r706 = AgentText::replyText(a706, oracleMask());
  ASSERT_TRUE(r706);
  EXPECT_EQ(r706->chars, 706);
  EXPECT_EQ(r706->text.string(), a706.substr(0, 400) + " \u2026 " + a706.substr(407));
  EXPECT_FALSE(AgentText::replyText(" \n\t", oracleMask()));
  auto body = AgentText::replyBody("line one  \r\n\n\tline\t two\t\n", oracleMask());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->string(), "line one\n\n line two");
}

TEST(AgentTextContent, PartsImagesAndBadTexts) {
  PyJSON content = PyJSON::jparse(
      R"([{"type":"text","text":"[Image #1]"},{"type":"input_text","text":"words"},)"
      R"({"type":"text","text":"<system-reminder>x</system-reminder>"},{"type":"other","text":"no"},)"
      R"({"type":"text","text":null}])");
  EXPECT_EQ(AgentText::contentText(content), "words");  // a null text is empty, left out
  EXPECT_EQ(AgentText::imagesIn(content), 1);
  EXPECT_EQ(AgentText::imagesIn(PyJSON::jparse(
                R"([{"type":"image"},{"type":"localImage"},{"type":"text","text":"[Image #4]"}])")),
            2);
  EXPECT_EQ(AgentText::contentText(PyJSON("plain")), "plain");
  EXPECT_EQ(AgentText::contentText(PyJSON(int64_t{3})), "");
  PyJSON bad = PyJSON::jparse(R"([{"type":"text","text":5}])");
  EXPECT_THROW(AgentText::contentText(bad), AgentBadField);
  EXPECT_THROW(AgentText::imagesIn(bad), AgentBadField);
  EXPECT_EQ(AgentText::imageCount("[Image: a.png] [Image #2] <image>"), 3);
  EXPECT_TRUE(AgentText::shellOrCommand("<bash-input>ls</bash-input>"));
  EXPECT_FALSE(AgentText::shellOrCommand("hello"));
}

TEST(AgentTextKiro, PastesAreMarkedOnceEach) {
  auto meta = *PyJSON::jparse(R"({"pastes":[{"content":"BIG"},{"content":""},5,{"content":"x"}]})")
                   .objectValue();
  auto pastes = AgentText::kiroPastes(meta);
  EXPECT_EQ(pastes, (std::vector<std::string>{"BIG", "x"}));
  EXPECT_EQ(AgentText::kiroRaw("a BIG b BIG x", pastes), "a  [pasted]  b BIG  [pasted] ");
  EXPECT_FALSE(AgentText::cleanPrompt(AgentText::kiroRaw("BIG", {"BIG"}), oracleMask()));
}

TEST(AgentTextLong, LongInputsArePreparedOnceAndFoundAfterwards) {
  std::string longText(kAgentLongInput, 'w');
  std::string shortText(kAgentLongInput - 1, 'w');
  AgentPrepRecorder recorder;
  {
    AgentPrepared::Recording recording(&recorder);
    AgentText::cleanPrompt(longText, oracleMask());
    AgentText::cleanPrompt(shortText, oracleMask());
    AgentText::imageCount(longText);
  }
  auto prepared = recorder.prepared();
  ASSERT_EQ(prepared->prompts.size(), 1u);
  EXPECT_EQ(prepared->images.size(), 1u);
  // A prepared answer is taken as it is: proof that the lookup, not the computation, ran.
  auto changed = std::make_shared<AgentPrepared>(*prepared);
  changed->images[0].output = 42;
  AgentPrepared::Binding bound(changed);
  EXPECT_EQ(AgentText::imageCount(longText), 42);
  EXPECT_EQ(AgentText::imageCount(shortText), 0);
}

}  // namespace
}  // namespace tavrel::ingest

namespace tavrel::ingest {
namespace {

// Prompt, reply and body cleaning against a Python transcription run by CPython 3.12 with
// the project's Python mask (scripts/refresh-python-oracle-agents writes the golden file).
TEST(AgentTextOracle, CleaningEqualsCPythonWithThePythonMask) {
  std::ifstream in(std::string(testpaths::sourceDir()) +
                   "/tests/fixtures/ingest/agents/python-agents-text.golden");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    std::string kind = line.substr(0, a);
    std::string text = *PyJSON::jparse(line.substr(a + 1, b - a - 1)).stringValue();
    PyJSON want = PyJSON::jparse(line.substr(b + 1));
    if (kind == "prompt") {
      auto got = AgentText::cleanPrompt(text, oracleMask());
      EXPECT_EQ(got ? PyJSON(got->string()) : PyJSON(), want) << line;
    } else if (kind == "reply") {
      auto got = AgentText::replyText(text, oracleMask());
      EXPECT_EQ(got ? PyJSON::array({PyJSON(got->text.string()), PyJSON(got->chars)}) : PyJSON(),
                want)
          << line;
    } else {
      auto got = AgentText::replyBody(text, oracleMask());
      EXPECT_EQ(got ? PyJSON(got->string()) : PyJSON(), want) << line;
    }
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace tavrel::ingest
