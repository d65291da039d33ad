// The said-command decision: the clauses the reader left open settled with one calibrated
// `work_command` decision. For each open clause the model is asked what is asked (when the
// rules found no verb) and which task is meant, with the clauses and a short view of the open
// tasks as the state. Only clear answers are applied (the chosen option reaches a floor and
// leads the next one by a margin); a model may name only a task the reader offered for that
// clause, and an answer served by the adapter only one of the first three. Otherwise the
// reader's reading stands.
//
// Free text (clauses, task titles) is masked before the model sees it. `settle` never
// throws: a failed call or a response that breaks the request's invariants leaves the reading
// as it was, with one info line in the memory log.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "llm/decision.h"
#include "llm/json_value.h"
#include "memory/llm_client.h"
#include "memory/work/said_types.h"
#include "platform/zone_calendar.h"
#include "privacy/masker.h"

namespace tavrel::memory::WorkSayDecision {

inline constexpr llm::ModelRole role = llm::ModelRole::workCommand;
// The time budget of one decision, for the caller.
inline constexpr int64_t deadlineMs = 4000;
inline constexpr const char* newOption = "new";
inline constexpr const char* noneOption = "none";

namespace Limits {
inline constexpr double actProbability = 0.6;
inline constexpr double actMargin = 0.15;
inline constexpr double targetProbability = 0.7;
inline constexpr double targetMargin = 0.2;
inline constexpr double pairProbability = 0.8;
inline constexpr size_t adapterTop = 3;
inline constexpr size_t maxTasks = 30;
inline constexpr size_t maxStateChars = 8000;
inline constexpr size_t maxParts = 12;
inline constexpr size_t maxQuestions = 64;
inline constexpr size_t maxClauseChars = 300;
inline constexpr size_t keptCandidates = 2;
}  // namespace Limits

// The act options, in order.
const std::vector<std::string>& acts();
const std::set<WorkVerb>& actsWithoutATask();
// The rule texts sent with every question.
const std::vector<std::string>& rules();

struct Settled {
  WorkSay::Reading reading;
  std::optional<llm::DecisionRequest> request{};
  std::optional<llm::DecisionResponse> response{};
  bool operator==(const Settled&) const = default;
};

Settled settle(const LLMClient& client, const WorkSay::Reading& reading,
               const std::vector<WorkSay::Task>& tasks, int64_t now,
               const platform::ZoneCalendar& calendar);

std::optional<llm::DecisionRequest> request(const WorkSay::Reading& reading,
                                            const std::vector<WorkSay::Task>& tasks, int64_t now,
                                            const platform::ZoneCalendar& calendar,
                                            const privacy::Masker& masker);
WorkSay::Reading apply(const llm::DecisionResponse& response, const WorkSay::Reading& reading,
                       const std::vector<WorkSay::Task>& tasks);
llm::JSONValue state(const std::vector<WorkSay::Open>& open,
                     const std::vector<WorkSay::Task>& tasks, int64_t now,
                     const platform::ZoneCalendar& calendar, WorkLanguage language,
                     const privacy::Masker& masker);
// The answer's choice when it is among `options`, reaches `probability` and leads every
// other option by `margin`.
std::optional<std::string> chosen(const llm::DecisionAnswer& answer,
                                  const std::vector<std::string>& options, double probability,
                                  double margin);
// The candidates a clause that stays open keeps (at most two).
std::vector<int64_t> kept(const std::vector<int64_t>& candidates,
                          const llm::DecisionAnswer* answer);

std::string day(int64_t ms, const platform::ZoneCalendar& calendar);
std::string weekday(int64_t ms, const platform::ZoneCalendar& calendar, WorkLanguage language);
std::string due(std::optional<int64_t> dueAt, int64_t now, const platform::ZoneCalendar& calendar);

}  // namespace tavrel::memory::WorkSayDecision
