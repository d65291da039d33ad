// Writing rules on migrated databases on real files: the tier order, scopes, saves by id,
// the observed style replaced as a whole, and counts.
#include "store/calls/writing_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/calls/calls_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace callstest;

WritingRuleRecord rule(WritingRuleTier tier, const std::string& text, int64_t at,
                       std::optional<std::string> scope = std::nullopt) {
  return {.tier = tier, .rule = text, .scope = std::move(scope), .createdAt = at};
}

std::vector<std::string> texts(const std::vector<WritingRuleRecord>& rules) {
  std::vector<std::string> out;
  for (const WritingRuleRecord& r : rules) out.push_back(r.rule);
  return out;
}

TEST(WritingRules, ListsInTierOrderAndByScope) {
  FileStore store;
  EXPECT_TRUE(writingRuleCounts(*store).empty());
  upsertWritingRule(*store, rule(WritingRuleTier::learned, "learned", 1));
  upsertWritingRule(*store, rule(WritingRuleTier::observed, "observed", 0));
  upsertWritingRule(*store, rule(WritingRuleTier::example, "example", 2, ""));
  upsertWritingRule(*store, rule(WritingRuleTier::stated, "stated late", 9, "Mail"));
  upsertWritingRule(*store, rule(WritingRuleTier::stated, "stated early", 3, "slack.com"));
  EXPECT_EQ(
      texts(writingRules(*store)),
      (std::vector<std::string>{"stated early", "stated late", "example", "learned", "observed"}));
  EXPECT_EQ(texts(writingRules(*store, WritingRuleTier::stated)),
            (std::vector<std::string>{"stated early", "stated late"}));
  EXPECT_EQ(exportWritingRules(*store), writingRules(*store));

  struct Case {
    std::optional<std::string> scope, domain;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"example", "learned", "observed"}},
      {"", "", {"example", "learned", "observed"}},
      {"mail", std::nullopt, {"stated late", "example", "learned", "observed"}},
      {std::nullopt, "MAIL", {"stated late", "example", "learned", "observed"}},
      {"Mail", "Slack.com", {"stated early", "stated late", "example", "learned", "observed"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(writingRulesFor(*store, c.scope, c.domain)), c.want)
        << c.scope.value_or("-") << " " << c.domain.value_or("-");
  }

  exec(*store, "INSERT INTO writing_rules (tier, rule, created_at) VALUES ('draft', 'x', 1)");
  EXPECT_EQ(writingRuleCounts(*store),
            (std::map<WritingRuleTier, int64_t>{{WritingRuleTier::stated, 2},
                                                {WritingRuleTier::example, 1},
                                                {WritingRuleTier::learned, 1},
                                                {WritingRuleTier::observed, 1}}));
}

TEST(WritingRules, SavesDeletesAndSwitchesById) {
  FileStore store;
  const WritingRuleRecord r = rule(WritingRuleTier::stated, "No emoji", 5);
  const int64_t a = upsertWritingRule(*store, r);
  const int64_t b = upsertWritingRule(*store, r);
  EXPECT_NE(a, b);
  WritingRuleRecord placed = r;
  placed.id = 40;
  EXPECT_EQ(upsertWritingRule(*store, placed), 40);
  placed.rule = "No emoji, ever";
  placed.enabled = false;
  EXPECT_EQ(upsertWritingRule(*store, placed), 40);
  EXPECT_EQ(writingRule(*store, 40), placed);
  EXPECT_EQ(writingRule(*store, 41), std::nullopt);

  setWritingRuleEnabled(*store, 40, false);  // already off: still a change
  setWritingRuleEnabled(*store, 40, true);
  EXPECT_TRUE(writingRule(*store, 40)->enabled);
  deleteWritingRule(*store, a);
  for (auto act : {+[](TavrelStore& s) { deleteWritingRule(s, 99); },
                   +[](TavrelStore& s) { setWritingRuleEnabled(s, 99, true); }}) {
    try {
      act(*store);
      ADD_FAILURE() << "no error for a missing rule";
    } catch (const StoreError& e) {
      EXPECT_EQ(e.kind(), StoreError::Kind::notFound);
    }
  }
  EXPECT_EQ(writingRules(*store).size(), 2u);
}

TEST(WritingRules, ObservedStyleIsReplacedAsAWhole) {
  FileStore store;
  upsertWritingRule(*store, rule(WritingRuleTier::observed, "old one", 1));
  upsertWritingRule(*store, rule(WritingRuleTier::observed, "old two", 2));
  const std::optional<int64_t> id = setObservedWritingStyle(*store, "\n  Short, plain. \n", 10);
  ASSERT_TRUE(id);
  std::optional<WritingRuleRecord> style = observedWritingStyle(*store);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->id, id);
  EXPECT_EQ(style->rule, "Short, plain.");
  EXPECT_EQ(style->createdAt, 10);
  EXPECT_EQ(writingRules(*store, WritingRuleTier::observed).size(), 1u);

  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.writing_rules "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { setObservedWritingStyle(*store, "New style", 11); });
  EXPECT_EQ(setObservedWritingStyle(*store, " \n\t", 12), std::nullopt);
  EXPECT_EQ(observedWritingStyle(*store), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
