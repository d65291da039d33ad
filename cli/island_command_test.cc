#include "cli/island_command.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/command_test_support.h"

namespace tavrel::cli {
namespace {

using clitest::FakeTransport;
using clitest::runLine;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

JSONObject object(const char* text) { return *JSONObject::parse(text); }

TEST(IslandCLITest, AskSecondsReadsTheEnvironment) {
  struct Case {
    const char* value;
    int seconds;
  };
  for (const Case& c : std::vector<Case>{{nullptr, 90},
                                         {"", 90},
                                         {"abc", 90},
                                         {"4", 90},
                                         {"301", 90},
                                         {"2.5", 90},
                                         {" 30", 90},
                                         {"5", 5},
                                         {"300", 300},
                                         {"+42", 42}}) {
    ScopedEnv env("TAVREL_ASK_TIMEOUT", c.value);
    EXPECT_EQ(IslandCLI::askSeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
}

TEST(IslandCLITest, AnswerLine) {
  struct Case {
    const char* reply;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"answer":"yes"})", "? \u00B7 no tools\nyes"},
           {R"({"route":"memory","first_token_ms":1234,"total_ms":5678,"tools":[3,"a","b"],)"
            R"("timed_out":true,"failure":"slow","answer":"x","notes":["n1",""]})",
            "memory \u00B7 1.2 s first \u00B7 5.7 s \u00B7 a, b \u00B7 TIMED OUT\n!! slow\nx\n"
            "\u00B7 n1\n\u00B7 "},
           {R"({"answer":"","failure":"","timed_out":false,"notes":[],"tools":[]})",
            "? \u00B7 no tools\n(empty)"},
           {R"({"total_ms":true,"first_token_ms":"5"})", "? \u00B7 no tools\n(empty)"},
       }) {
    EXPECT_EQ(IslandCLI::answerLine(object(c.reply)), c.text) << c.reply;
  }
}

TEST(IslandCLITest, StateLine) {
  struct Case {
    const char* reply;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"open":true})", "The island is not on screen."},
           {R"({"on_screen":false,"open":true})", "The island is not on screen."},
           {R"({"on_screen":1,"open":true})", "The island is not on screen."},
           {R"({"on_screen":true})", "island closed"},
           {R"({"on_screen":true,"open":true,"expanded":true,"mode":"chat","task_state":"run",)"
            R"("listening":true,"pointer_inside":true,"held_by_script":true,)"
            R"("hot_rect":[10.9,20,300,40.5]})",
            "island open \u00B7 grown \u00B7 mode chat \u00B7 task run \u00B7 listening \u00B7 "
            "pointer inside \u00B7 held \u00B7 hot 10,20 300\u00D740"},
           {R"({"on_screen":true,"mode":"","hot_rect":[1,2,3]})", "island closed"},
           {R"({"on_screen":true,"hot_rect":[-1.5,true,3,"x",4]})",
            "island closed \u00B7 hot -1,1 3\u00D74"},
       }) {
    EXPECT_EQ(IslandCLI::line("state", object(c.reply)), c.text) << c.reply;
  }
}

TEST(IslandCLITest, EachVerbSendsItsActionAndAskWaitsTheAskTimeOutPlusFiveSeconds) {
  ScopedEnv env("TAVREL_ASK_TIMEOUT", "20");
  FakeTransport transport(FlowReply::ok(R"({"answer":"a","on_screen":true})", ""));
  struct Case {
    std::vector<std::string> words;
    const char* arguments;
    std::optional<double> timeout;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{
           {{"island", "ask", "where", "was", "I"},
            R"({"action":"ask","text":"where was I","timeout":20})",
            25.0,
            "? \u00B7 no tools\na\n"},
           {{"island", "state"}, R"({"action":"state"})", std::nullopt, "island closed\n"},
           {{"island", "fresh"}, R"({"action":"fresh"})", std::nullopt, "island closed\n"},
           {{"island", "away", "+3"},
            R"({"action":"away","minutes":3})",
            std::nullopt,
            "island closed\n"},
           {{"island", "orbit", "open"},
            R"({"action":"orbit","slot":"open"})",
            std::nullopt,
            "island closed\n"},
           {{"island", "--json", "mic"},
            R"({"action":"mic"})",
            std::nullopt,
            "{\n  \"answer\" : \"a\",\n  \"on_screen\" : true\n}\n"},
       }) {
    auto ran = runLine(c.words, transport);
    EXPECT_EQ(std::get<int>(ran.result), 0) << c.arguments;
    EXPECT_EQ(transport.name_, "island_control");
    EXPECT_EQ(transport.arguments_, c.arguments);
    EXPECT_EQ(transport.timeout_, c.timeout) << c.arguments;
    EXPECT_EQ(ran.out, c.out) << c.arguments;
  }
}

TEST(IslandCLITest, RepliesBecomeTheirFailures) {
  struct Case {
    FlowReply reply;
    CLIError error;
  };
  for (const Case& c : std::vector<Case>{
           {FlowReply::refused("no island here"), CLIError::failure("no island here")},
           {FlowReply::unreachable("nothing is listening on the Tavrel socket"),
            CLIError::failure("Nothing is listening on the Tavrel socket.")},
           {FlowReply::notRunning(), CLIError::notRunning()},
           {FlowReply::ok("[]", "s"),
            CLIError::failure(
                "Tavrel answered island_control with something that is not a JSON object.")},
       }) {
    FakeTransport island(c.reply);
    auto ran = runLine({"--json", "island", "open"}, island);
    ASSERT_NE(ran.error(), nullptr);
    EXPECT_EQ(*ran.error(), c.error);
    EXPECT_EQ(ran.out, "");
    FakeTransport agent(c.reply);
    ran = runLine({"agent", "list"}, agent);
    ASSERT_NE(ran.error(), nullptr);
    if (c.reply.kind == FlowReply::Kind::ok) {
      EXPECT_EQ(*ran.error(), CLIError::failure("Tavrel answered connected_agents with something "
                                                "that is not a JSON object."));
    } else {
      EXPECT_EQ(*ran.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tavrel::cli
