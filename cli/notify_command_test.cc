#include "cli/notify_command.h"

#include <gtest/gtest.h>

#include "cli/command_test_support.h"

namespace tavrel::cli {
namespace {

using clitest::FakeTransport;

TEST(NotifyCLITest, TheSenderComesFromTheAncestryOnlyWithoutFrom) {
  FakeTransport app(FlowReply::ok("{}", ""));
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> sender;
    std::string arguments;
  };
  for (const Case& c : std::vector<Case>{
           {{"Done"}, std::nullopt, R"({"title":"Done"})"},
           {{"Done"}, "claude", R"({"from":"claude","title":"Done"})"},
           {{"Done", "--from", ""}, "claude", R"({"from":"","title":"Done"})"},
           {{"--from=ci", "Done"}, "claude", R"({"from":"ci","title":"Done"})"},
       }) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NotifyCLI::run(c.words, false, app, [&] { return c.sender; }), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tavrel notify: shown.\n");
    EXPECT_EQ(app.name_, "notify");
    EXPECT_EQ(app.arguments_, c.arguments);
    EXPECT_EQ(app.timeout_, 10.0);
  }
}

TEST(NotifyCLITest, ATimeOutIsWordedWithTenSeconds) {
  FakeTransport app(FlowReply::unreachable("Tavrel did not answer within 10.0 s"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(NotifyCLI::run({"Done"}, true, app, [] { return std::nullopt; }), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tavrel notify: Tavrel did not answer within 10.0 s, so nothing was shown.\n");
}

}  // namespace
}  // namespace tavrel::cli
