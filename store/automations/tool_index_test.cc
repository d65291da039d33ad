#include "store/automations/tool_index.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;

ComposioToolIndexRecord tool(const std::string& slug, const std::string& name,
                             const std::string& description, bool mutating = false) {
  return {slug, "ignored", name, description, "", mutating, 5};
}

std::vector<std::string> slugs(const std::vector<ComposioToolIndexRecord>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.slug);
  return out;
}

class ToolIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    replaceComposioToolIndex(
        s(), "GMail",
        {tool("GMAIL_SEND_EMAIL", "Send email", "Send an email message to recipients", true),
         tool("GMAIL_FETCH_EMAILS", "Fetch emails", "List recent email messages in the inbox"),
         tool("GMAIL_CREATE_DRAFT", "Create draft", "Create a draft message", true)});
    replaceComposioToolIndex(
        s(), "slack",
        {tool("SLACK_POST_MESSAGE", "Post message", "Post a message to a channel", true),
         tool("SLACK_LIST_CHANNELS", "List channels", "List the channels of a workspace")});
  }
  FileStore store_;
  TavrelStore& s() { return *store_; }
};

TEST_F(ToolIndex, ReplaceListsAndReads) {
  EXPECT_EQ(composioToolkits(s()), (std::vector<std::string>{"gmail", "slack"}));
  EXPECT_EQ(
      slugs(composioToolIndex(s(), std::string("GMAIL"))),
      (std::vector<std::string>{"GMAIL_CREATE_DRAFT", "GMAIL_FETCH_EMAILS", "GMAIL_SEND_EMAIL"}));
  std::optional<ComposioToolIndexRecord> send = composioTool(s(), "GMAIL_SEND_EMAIL");
  ASSERT_TRUE(send);
  EXPECT_EQ(send->toolkit, "gmail");
  EXPECT_TRUE(send->isMutating);
  EXPECT_EQ(composioTool(s(), "gmail_send_email"), std::nullopt);

  exec(s(), "UPDATE composio_tool_index SET when_to_use = NULL WHERE slug = 'GMAIL_SEND_EMAIL'");
  EXPECT_EQ(composioTool(s(), "GMAIL_SEND_EMAIL")->whenToUse, "");

  // A repeated slug, or one another toolkit holds, changes nothing.
  for (const std::vector<ComposioToolIndexRecord>& bad :
       {std::vector{tool("GMAIL_X", "x", "x"), tool("GMAIL_X", "y", "y")},
        std::vector{tool("SLACK_POST_MESSAGE", "x", "x")}}) {
    EXPECT_THROW(replaceComposioToolIndex(s(), "gmail", bad), platform::DatabaseError);
    EXPECT_EQ(composioToolIndex(s(), std::string("gmail")).size(), 3u);
    EXPECT_EQ(slugs(searchComposioTools(s(), "draft", std::nullopt, false, false, 10)),
              std::vector<std::string>{"GMAIL_CREATE_DRAFT"});
  }
  replaceComposioToolIndex(s(), "Slack", {});
  EXPECT_EQ(composioToolkits(s()), std::vector<std::string>{"gmail"});
  EXPECT_TRUE(searchComposioTools(s(), "channel", std::nullopt, false, false, 10).empty());
}

TEST_F(ToolIndex, SearchAllWordsThenAnyWord) {
  struct Case {
    const char* query;
    std::optional<std::string> toolkit;
    bool readsOnly, writesOnly;
    int64_t limit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"send email", {}, false, false, 10, {"GMAIL_SEND_EMAIL"}},
      // No tool has both words: either word will do.
      {"draft channels", {}, false, false, 10, {"GMAIL_CREATE_DRAFT", "SLACK_LIST_CHANNELS"}},
      {"?! --", {}, false, false, 10, {}},
      {"chan*", {}, false, false, 10, {"SLACK_LIST_CHANNELS", "SLACK_POST_MESSAGE"}},
      {"message", std::string("SLACK"), false, false, 10, {"SLACK_POST_MESSAGE"}},
      {"list", {}, true, true, 10, {"GMAIL_FETCH_EMAILS", "SLACK_LIST_CHANNELS"}},
      {"message",
       {},
       false,
       true,
       10,
       {"GMAIL_CREATE_DRAFT", "GMAIL_SEND_EMAIL", "SLACK_POST_MESSAGE"}},
      {"ÉMAIL", {}, false, false, 0, {}},  // one tool at most; checked by size below
  };
  for (const Case& c : cases) {
    std::vector<std::string> got =
        slugs(searchComposioTools(s(), c.query, c.toolkit, c.readsOnly, c.writesOnly, c.limit));
    if (c.limit == 0) {
      EXPECT_EQ(got.size(), 1u) << c.query;
      continue;
    }
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.want) << c.query;
  }

  std::vector<ComposioToolIndexRecord> many;
  for (int i = 0; i < 150; ++i) {
    many.push_back(tool("T" + std::to_string(1000 + i), "same tool", "same words"));
  }
  replaceComposioToolIndex(s(), "bulk", many);
  std::vector<std::string> got =
      slugs(searchComposioTools(s(), "same", std::nullopt, false, false, 500));
  ASSERT_EQ(got.size(), 100u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));  // equal scores: by slug
  EXPECT_EQ(got.front(), "T1000");
}

}  // namespace
}  // namespace tavrel::store
