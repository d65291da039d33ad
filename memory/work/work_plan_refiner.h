// The plan refiner: the `work_plan` model reads the person's morning sentence against the
// list and returns today's plan as strict JSON, for when the rules may have missed what the
// person meant. The answer is accepted only when every entry checks out against the list and
// the sentence (listed ids, no repeats, added words copied from the sentence, at most 12
// entries); otherwise nothing, and the rule plan stands. Titles and the sentence are masked
// before the model sees them, and an added entry holding a mask placeholder refuses the
// whole answer. Never throws.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "llm/json_value.h"
#include "llm/prompt_template.h"
#include "memory/llm_client.h"
#include "memory/work/work_day_plan.h"

namespace tavrel::memory::WorkPlanRefiner {

inline constexpr llm::ModelRole role = llm::ModelRole::workPlan;
// The time budget of one refinement, for the caller.
inline constexpr int64_t deadlineMs = 6000;

struct Output {
  struct Entry {
    std::optional<int64_t> id{};
    std::optional<std::string> add{};
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> order;
  std::vector<int64_t> deferred;
  bool operator==(const Output&) const = default;
};

const llm::JSONValue& schema();
// Reads an answer; throws `DecodingError` on a missing or mistyped member.
Output decode(const llm::JSONValue& value);

std::optional<WorkPlan::Plan> refine(const LLMClient& client, const llm::PromptTemplate& prompt,
                                     const std::vector<WorkPlan::Item>& items,
                                     std::string_view sentence, const WorkPlan::Day& day,
                                     const WorkPlan::Plan& rules);
std::string material(const std::vector<WorkPlan::Item>& items, const WorkPlan::Plan& rules,
                     const WorkPlan::Day& day);
std::map<std::string, std::string> variables(const WorkPlan::Day& day);
std::string normalise(std::string_view text);
std::optional<WorkPlan::Plan> accept(const Output& output, const std::vector<WorkPlan::Item>& items,
                                     std::string_view sentence);

}  // namespace tavrel::memory::WorkPlanRefiner
