// The attention budget as a table, and its spend, outcomes and yield on a real file.
#include "store/work/attention_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/work/work_attention.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;
using Appetite = AttentionBudget::Appetite;
using Refusal = AttentionBudget::Refusal;
using Spend = AttentionBudget::Spend;

constexpr int64_t kNowAttentionBudget = 50 * kDay;

TEST(AttentionBudget, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    Appetite appetite;
    AttentionKind kind;
    Spend spend;
    std::optional<Refusal> expected;
  };
  const std::vector<Case> cases = {
      {"quiet refuses promise", Appetite::quiet, AttentionKind::promise, {}, Refusal::appetite},
      {"quiet allows deadline", Appetite::quiet, AttentionKind::deadline, {}, std::nullopt},
      {"quiet allows delivery", Appetite::quiet, AttentionKind::delivery, {}, std::nullopt},
      {"balanced refuses dwell", Appetite::balanced, AttentionKind::dwell, {}, Refusal::appetite},
      {"floor reached",
       Appetite::quiet,
       AttentionKind::deadline,
       {0, 0, kNowAttentionBudget - 1'800'000},
       std::nullopt},
      {"inside the floor",
       Appetite::quiet,
       AttentionKind::deadline,
       {0, 0, kNowAttentionBudget - 1'799'999},
       Refusal::repeated},
      {"fourth of the day", Appetite::quiet, AttentionKind::deadline, {3, 0, {}}, std::nullopt},
      {"fifth of the day", Appetite::quiet, AttentionKind::deadline, {4, 0, {}}, Refusal::day},
      {"hour full", Appetite::quiet, AttentionKind::deadline, {3, 2, {}}, Refusal::hour},
      {"day before hour", Appetite::quiet, AttentionKind::deadline, {4, 2, {}}, Refusal::day},
      {"repeat before day",
       Appetite::quiet,
       AttentionKind::deadline,
       {4, 2, kNowAttentionBudget - 1},
       Refusal::repeated},
      {"balanced day", Appetite::balanced, AttentionKind::now, {12, 0, {}}, Refusal::day},
      {"balanced hour", Appetite::balanced, AttentionKind::now, {11, 4, {}}, Refusal::hour},
      {"assertive day", Appetite::assertive, AttentionKind::dwell, {39, 7, {}}, std::nullopt},
      {"assertive hour", Appetite::assertive, AttentionKind::dwell, {39, 8, {}}, Refusal::hour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttentionBudget budget(c.appetite);
    EXPECT_EQ(budget.refusal(c.kind, c.spend, kNowAttentionBudget), c.expected);
    EXPECT_EQ(budget.allows(c.kind, c.spend, kNowAttentionBudget), !c.expected);
  }
  AttentionBudget assertive(Appetite::assertive);
  for (AttentionKind k : enumCases<AttentionKind>()) EXPECT_TRUE(assertive.raises(k));
  EXPECT_EQ(AttentionBudget(Appetite::balanced),
            AttentionBudget(Appetite::balanced, 12, 4, 1'800'000));
  int interruptions = 0;
  for (AttentionKind k : enumCases<AttentionKind>()) interruptions += isInterruption(k);
  EXPECT_EQ(interruptions, 11);
  EXPECT_EQ(enumFromText<Appetite>("Quiet"), std::nullopt);
  EXPECT_EQ(std::string(AttentionBudget::defaultsKey()), "app.tavrel.Tavrel.attentionAppetite");
}

class Attention : public ::testing::Test {
 protected:
  FileStore store_;
};

TEST_F(Attention, SpendOutcomesAndYield) {
  const int64_t item = addItem(*store_, {.key = "manual:a"});
  const int64_t startOfDay = kNowAttentionBudget - 10 * kHour;
  recordAttention(*store_, AttentionKind::deadline, startOfDay - 1, item, std::nullopt, "toast");
  const int64_t a =
      recordAttention(*store_, AttentionKind::deadline, kNowAttentionBudget - 2 * kHour, item,
                      std::nullopt, std::nullopt);
  const int64_t b = recordAttention(*store_, AttentionKind::promise,
                                    kNowAttentionBudget - 30 * 60'000, std::nullopt, 77, "island");
  const int64_t c = recordAttention(*store_, AttentionKind::promise,
                                    kNowAttentionBudget - 10 * 60'000, std::nullopt, 77, "island");
  EXPECT_EQ(attentionSpend(*store_, AttentionKind::deadline, kNowAttentionBudget, startOfDay, item),
            (Spend{3, 2, kNowAttentionBudget - 2 * kHour}));
  EXPECT_EQ(attentionSpend(*store_, AttentionKind::deadline, kNowAttentionBudget, startOfDay,
                           std::nullopt),
            (Spend{3, 2, std::nullopt}));
  EXPECT_EQ(attentionSpend(*store_, AttentionKind::stale, kNowAttentionBudget, startOfDay, item)
                .lastSameAt,
            std::nullopt);

  resolveAttention(*store_, a, AttentionOutcome::dismissed, kNowAttentionBudget);
  resolveAttention(*store_, a, AttentionOutcome::acted, kNowAttentionBudget + 1);
  resolveAttention(*store_, 999, AttentionOutcome::acted, kNowAttentionBudget + 1);
  EXPECT_EQ(resolveLatestAttention(*store_, 77, AttentionOutcome::acted, kNowAttentionBudget), 1);
  EXPECT_EQ(*text(*store_, "SELECT outcome FROM attention_events WHERE id = ?", {c}), "acted");
  EXPECT_EQ(text(*store_, "SELECT outcome FROM attention_events WHERE id = ?", {b}), std::nullopt);
  EXPECT_EQ(resolveLatestAttention(*store_, 77, AttentionOutcome::ignored, kNowAttentionBudget), 1);
  EXPECT_EQ(resolveLatestAttention(*store_, 77, AttentionOutcome::ignored, kNowAttentionBudget), 0);
  EXPECT_EQ(resolveOpenAttention(*store_, AttentionKind::deadline, 0, AttentionOutcome::ignored,
                                 kNowAttentionBudget),
            1);
  std::vector<AttentionEventRecord> all = exportAttentionEvents(*store_);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].outcome, "dismissed");
  EXPECT_EQ(all[1].outcomeAt, kNowAttentionBudget);
  EXPECT_EQ(all[0].surface, "toast");

  exec(*store_, "INSERT INTO attention_events (at, kind) VALUES (?, 'from_a_newer_build')",
       {kNowAttentionBudget});
  recordAttention(*store_, AttentionKind::now, kNowAttentionBudget, std::nullopt, std::nullopt,
                  std::nullopt);
  EXPECT_EQ(attentionYield(*store_, startOfDay),
            (std::map<AttentionKind, AttentionYield>{{AttentionKind::deadline, {1, 0}},
                                                     {AttentionKind::promise, {2, 1}},
                                                     {AttentionKind::now, {1, 0}}}));
  EXPECT_TRUE(attentionYield(*store_, kNowAttentionBudget + 1).empty());
}

TEST_F(Attention, TheBudgetedRecordNeverOvershootsUnderConcurrentCallers) {
  const AttentionBudget quiet(Appetite::quiet);
  std::vector<std::thread> threads;
  std::atomic<int> recorded{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      AttentionRecordResult r = recordAttentionWithinBudget(
          *store_, quiet, AttentionKind::deadline, kNowAttentionBudget, kNowAttentionBudget - kHour,
          std::nullopt, std::nullopt, std::nullopt);
      if (r.id)
        ++recorded;
      else
        EXPECT_EQ(r.refusal, Refusal::hour);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(recorded.load(), 2);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM attention_events"), 2);
}

}  // namespace
}  // namespace tavrel::store
