// Terminal lines of coding agents: splitting, the line tests, and the speaker of every line
// of scripted panes and hook texts.
#include "store/calls/speaker_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace tavrel::store {
namespace {

using namespace SpeakerModel;
using S = LineSpeaker;

std::vector<S> speakers(const std::vector<SpokenLine>& lines) {
  std::vector<S> out;
  for (const SpokenLine& l : lines) out.push_back(l.speaker);
  return out;
}

TEST(SpeakerLines, SplitCountsBytesTrimsAndFindsBulletsAndPrompts) {
  std::vector<Line> empty = split("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], (Line{.index = 0, .offset = 0, .length = 0, .isBlank = true}));

  std::vector<Line> three = split("a\n\n\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].offset, 2);
  EXPECT_EQ(three[1].length, 0);
  EXPECT_EQ(three[2].offset, 3);
  EXPECT_EQ(three[2].length, 5);
  EXPECT_EQ(split("a\r\nb").size(), 1u);  // CR LF is one character, no line feed

  Line boxed = split("   \u2502  \u23FA Hello  ")[0];
  EXPECT_EQ(boxed.text, "\u23FA Hello");
  EXPECT_EQ(boxed.bullet, "\u23FA");
  EXPECT_EQ(boxed.bulletText, "Hello");

  Line bare = split("\u276F")[0];
  EXPECT_EQ(bare.promptText, "");
  EXPECT_TRUE(isEmptyOrPlaceholder(bare));
  EXPECT_EQ(split("\u276F fix the tests")[0].promptText, "fix the tests");

  EXPECT_EQ(split("> hi")[0].promptText, std::nullopt);  // no gemini pane
  std::vector<Line> gemini = split("\u2726 Sure\n\u2502 > hi\n>hi");
  EXPECT_EQ(gemini[1].promptText, "hi");
  EXPECT_EQ(gemini[2].promptText, std::nullopt);
}

TEST(SpeakerLines, LineTests) {
  struct Case {
    const char* name;
    bool (*test)(std::string_view);
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"ruler", isRuler, "\u2500\u2500\u2500\u2500 Settings \u2500\u2500\u2500\u2500", false},
      {"ruler", isRuler, "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500", true},
      {"spinner", isSpinner, "\u00B7 Pondering\u2026", true},
      {"spinner", isSpinner, "\u273B Thinking\u2026 (4s)", true},
      {"spinner", isSpinner, "\u00B7 Pondering", false},
      {"tool call", isToolCallShape, "Bash(ls)", true},
      {"tool call", isToolCallShape, "Web Fetch(url)", true},
      {"tool call", isToolCallShape, "Read (x)", false},
      {"tool call", isToolCallShape, "read(x)", false},
      {"ask", isAsk, "Should I run the tests", true},
      {"ask", isAsk, "I should run the tests", false},
      {"ask", isAsk, "Answer with yes or no.", true},
      {"ask", isAsk, "I will answer the question.", false},
      {"ask", isAsk, "Reply: done", false},
      {"ask", isAsk, "Done. Let me know if it works", true},
      {"ask", isAsk, "Confirm?", false},
      {"ask", isAsk, "\u041E\u0442\u0432\u0435\u0442\u044C \u043C\u043D\u0435",
       true},  // Ответь мне
      {"timer", isTimerLine, "12s", true},
      {"timer", isTimerLine, "(1m 30s)", true},
      {"timer", isTimerLine, "Baking\u2026 3s", true},
      {"timer", isTimerLine, "Used 5s", true},
      {"timer", isTimerLine, "abc5s", false},
      {"numbered", isNumberedCode, "12  foo()", true},
      {"numbered", isNumberedCode, "123456 x", false},
      {"numbered", isNumberedCode, "1 x", false},
      {"numbered", isNumberedCode, "12 ab", false},
      {"numbered", isNumberedCode, "12 abc", true},
      {"menu", startsWithMenuNumber, "1. Yes", true},
      {"menu", startsWithMenuNumber, "12. Other", true},
      {"menu", startsWithMenuNumber, "1.Yes", false},
      {"menu", startsWithMenuNumber, ". Yes", false},
      {"question", endsInQuestionMark, "Shall I commit?\u201D) ", true},
      {"question", endsInQuestionMark, "?)", true},
      {"question", endsInQuestionMark, "Done.", false},
      {"question", endsInQuestionMark, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.test(c.text), c.want) << c.name << ": " << c.text;
  EXPECT_FALSE(isTimerLine(std::string(80, 'x') + " 5s"));  // 83 characters
  EXPECT_TRUE(isTimerLine(std::string(76, 'x') + " 5s"));   // 79 characters
  EXPECT_EQ(split("   12  foo()")[0].text, "12  foo()");
}

TEST(SpeakerModel, ScriptedPanes) {
  struct Case {
    const char* name;
    std::vector<std::string> pane;
    std::vector<S> want;
  };
  const std::string ruler = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
  const Case cases[] = {
      {"idle prompt",
       {"\u23FA Done.", "", "\u276F fix the tests", "", "? for shortcuts"},
       {S::agentAnswer, S::agentProgress, S::userUnsent, S::agentProgress, S::agentProgress}},
      {"busy agent",
       {"\u276F fix the tests", "", "\u273B Thinking\u2026 (esc to interrupt)"},
       {S::userSent, S::agentProgress, S::agentProgress}},
      {"answered prompt",
       {"\u276F fix it", "\u23FA Fixed it.", "\u23FA Shall I commit?"},
       {S::userSent, S::agentAnswer, S::agentQuestion}},
      {"framed box",
       {ruler, "\u276F draft", ruler, "\u23FA anything", "plain"},
       {S::agentProgress, S::userUnsent, S::agentProgress, S::agentProgress, S::agentProgress}},
      {"placeholder",
       {ruler, "\u276F Try \"refactor\"", ruler},
       {S::agentProgress, S::agentProgress, S::agentProgress}},
      {"menu",
       {"Do you want to proceed?", "\u276F 1. Yes", "2. No"},
       {S::agentProgress, S::agentProgress, S::agentProgress}},
      {"step and tool output",
       {"\u23FA Read(notes.txt)", "\u23BF Found 3 files", "a.txt", "\u23FA Next."},
       {S::agentProgress, S::toolOutput, S::toolOutput, S::agentAnswer}},
      {"soft furniture keeps tool",
       {"\u23FA Bash(ls)", "\u23BF Read 40 lines (ctrl+r to expand)", "more"},
       {S::agentProgress, S::agentProgress, S::toolOutput}},
      {"cross-session block",
       {"<cross-session-message from=a>", "", "hello", "</cross-session-message>", "After."},
       {S::interAgent, S::agentProgress, S::interAgent, S::interAgent, S::agentAnswer}},
      {"unclosed block",
       {"<cross-session-message from=a>", "hello", "\u23FA x"},
       {S::interAgent, S::interAgent, S::interAgent}},
      {"relayed message",
       {"Message from @reviewer: please check", "the diff", "", "\u23FA Looking."},
       {S::interAgent, S::interAgent, S::agentProgress, S::agentAnswer}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speakers(SpeakerModel::label(platform::join(c.pane, "\n"))), c.want) << c.name;
  }
  EXPECT_EQ(SpeakerModel::label(""), (std::vector<SpokenLine>{{0, 0, 0, S::agentProgress}}));
}

TEST(SpeakerModel, LongSentPromptTurnsIntoToolOutputAndCodeDoesNotCount) {
  std::vector<std::string> pane = {"\u276F paste", "12  int x;"};
  for (int i = 0; i < 25; ++i) pane.push_back("line " + std::to_string(i));
  pane.push_back("\u23FA Ok.");
  pane.push_back("\u23FA Working on it");  // a step verb: progress, not an open prompt
  std::vector<S> want = {S::userSent, S::toolOutput};
  for (int i = 0; i < 25; ++i) want.push_back(i < 20 ? S::userSent : S::toolOutput);
  want.push_back(S::agentAnswer);
  want.push_back(S::agentProgress);
  EXPECT_EQ(speakers(SpeakerModel::label(platform::join(pane, "\n"))), want);
}

TEST(SpeakerModel, HookTextsGoByTheirEvent) {
  EXPECT_EQ(SpeakerModel::label("", HookTextEvent::report),
            (std::vector<SpokenLine>{{0, 0, 0, S::agentProgress}}));
  EXPECT_EQ(speakers(SpeakerModel::label("Why?\n\nplease", HookTextEvent::request)),
            (std::vector<S>{S::userSent, S::agentProgress, S::userSent}));
  EXPECT_EQ(speakers(SpeakerModel::label("Shall I commit?\n\u2022 Let me know, thanks\nDone.",
                                         HookTextEvent::report)),
            (std::vector<S>{S::agentQuestion, S::agentQuestion, S::agentAnswer}));
  EXPECT_EQ(enumFromText<LineSpeaker>("tool_output"), S::toolOutput);
  EXPECT_EQ(enumFromText<LineSpeaker>("toolOutput"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
