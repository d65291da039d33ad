#include "memory/work/work_card_status.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

namespace S = WorkCardStatus;
using store::WorkState;

store::WorkCompletionRecord question(int64_t at, std::optional<std::string> outcome = {},
                                     std::string decided = "asked") {
  store::WorkCompletionRecord r;
  r.decided = std::move(decided);
  r.outcome = std::move(outcome);
  r.at = at;
  r.evidenceAt = 1;  // never the status's time
  return r;
}

TEST(WorkCardStatusTest, FirstRuleThatApplies) {
  struct Case {
    const char* name;
    WorkState state;
    bool promised;
    std::vector<store::WorkCompletionRecord> rows;
    S::Status want;
  };
  const Case cases[] = {
      {"promised, no rows", WorkState::queued, true, {}, S::NotConfirmed{500}},
      {"promised, question answered",
       WorkState::queued,
       true,
       {question(900, "rejected")},
       S::NotConfirmed{500}},
      {"not promised, no question",
       WorkState::doing,
       false,
       {question(900, "confirmed")},
       S::None{}},
      {"two open questions",
       WorkState::queued,
       true,
       {question(900), question(1200), question(700)},
       S::AskedDone{1200}},
      {"pending evidence is no question",
       WorkState::queued,
       false,
       {question(900, {}, "pending")},
       S::None{}},
      {"waiting wins over a question",
       WorkState::waiting,
       true,
       {question(900)},
       S::WaitingOnSomeoneElse{}},
      {"done", WorkState::done, true, {question(900)}, S::None{}},
      {"dropped", WorkState::dropped, true, {}, S::None{}},
      {"archived", WorkState::archived, true, {}, S::None{}},
  };
  for (const Case& c : cases) {
    store::WorkItemRecord item;
    item.state = c.state;
    item.createdAt = 500;
    EXPECT_EQ(S::of(item, c.promised, c.rows), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tavrel::memory
