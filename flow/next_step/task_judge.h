// The session task list judge: a calibrated decision model looks at the first rows of the
// task list and says, per row, which kind of thing it is, where it has got to and, when
// asked, when the user should do it. `request` builds the decision request (role
// "flow_sensor"); `decode` turns the response into one `FlowTaskJudgement` per row, keeping
// the rule judgement (task_build.h) wherever the model is unsure, tied or silent, and for
// every row with a next step. Sending the request is the caller's.
//
//   auto request = FlowTaskQueueJudge::request(rows, now, true);
//   ... the decision model answers `response` ...
//   std::map<std::string, FlowTaskJudgement> rules;
//   for (const auto& row : rows) rules[row.id] = FlowTaskQueue::judge(row, now);
//   auto judgements = FlowTaskQueueJudge::decode(response, rows, rules,
//                                                FlowTaskQueueJudge::confidence);
//
// Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/next_step/task_build.h"
#include "llm/decision.h"

namespace tavrel::flow::FlowTaskQueueJudge {

// The most rows in one request; later rows are neither asked about nor decoded.
inline constexpr size_t maxCandidates = 12;
// Answers less confident than this are not used.
inline constexpr double confidence = 0.6;
inline constexpr std::array<std::string_view, 5> rankLevels = {"not now", "some time this week",
                                                               "today", "next", "right now"};
// The price of a million input tokens by model id.
extern const std::array<std::pair<std::string_view, double>, 3> pricePerMillionInput;

enum class Field { kind, status, rank };
TAVREL_ENUM_TEXTS(Field, "kind", "status", "rank");

// "<field>_<row>": the key of a row's question.
std::string key(Field field, int64_t row);
// The request for the first `maxCandidates` rows: a kind and a status question per row, and
// a rank question with `includeRank`; none without rows.
std::optional<llm::DecisionRequest> request(const std::vector<FlowTaskCandidate>& rows, int64_t now,
                                            bool includeRank);
// {"what_this_is", "rows": [...]}: one object per given row, numbered from 1.
llm::JSONValue state(const std::vector<FlowTaskCandidate>& rows, int64_t now);
llm::DecisionQuestion rankQuestion(int64_t row);
// Per candidate id: the rule judgement, with the model's kind and status where a confident,
// untied answer names one, and its rank (score × 0.25) when the decision service served it.
std::map<std::string, FlowTaskJudgement> decode(
    const llm::DecisionResponse& response, const std::vector<FlowTaskCandidate>& candidates,
    const std::map<std::string, FlowTaskJudgement>& rules, double confidence);
// The single most probable option of a confident choice or score answer; none for a tie.
std::optional<std::string> mostProbable(const llm::DecisionAnswer* answer, double atLeast);
// A confident score answer's score × 0.25, held to [0, 1].
std::optional<double> score(const llm::DecisionAnswer* answer, double atLeast);
// The price of the response's input tokens, when its model has a price.
std::optional<double> cost(const llm::DecisionResponse& response);

}  // namespace tavrel::flow::FlowTaskQueueJudge
