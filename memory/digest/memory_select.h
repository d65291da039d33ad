// The memory-select question: one choice per candidate line — fact, decision, the person's
// task, a task somebody owes them, an agent's own step, or noise — and its policy version.
//
// The fact writer and the live read build a request over indexed lines with `request`,
// send it to the decision call under the memory_select role, and read the labelled lines
// back with `decode`. Every question of a request carries the same instructions (the
// question text and its fourteen rules) and the same six options, in `LineKind` order.
// On the wire a question reads
//   {"type": "choice", "instructions": {"question": …, "rules": […]},
//    "criteria": {"fact": …, "decision": …, "task_mine": …, "task_theirs": …,
//                 "task_agent": …, "noise": …}}
//
// `policyVersion` names the exact wording: "ms-" and the first 4 bytes, in lowercase hex,
// of the SHA-256 of the question, the rules, the option lines and the version tags joined
// with line feeds. It is stamped on every label and fact the write path stores, so a later
// pass can tell which wording decided them; a change of any text gives a new version.
//
// The three values are built once per process on first use and never change; everything
// here is safe on any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "llm/decision.h"
#include "llm/json_value.h"
#include "memory/digest/line_index.h"

namespace tavrel::memory {

namespace MemorySelect {

// {"question": …, "rules": [14 texts]}.
const llm::JSONValue& instruction();
// The six options, by `LineKind` wire name, with their descriptions.
const std::vector<llm::DecisionOption>& options();
// "ms-" and 8 lowercase hex digits.
const std::string& policyVersion();
// The choice question every line is asked.
llm::DecisionQuestion question();

// The question key of a line: "line_" + n in decimal.
std::string questionKey(int64_t n);

// Role memory_select, the caller's state, one question per line keyed by `questionKey`, in
// line order, no model pin.
llm::DecisionRequest request(llm::JSONValue state, const std::vector<IndexedLine>& lines);

// The labelled lines, in line order. A line is left out when it has no answer, its answer
// is not a choice, or the choice names no `LineKind`. The confidence is the answer's
// probability of its choice, else its overall confidence. Noise lines are returned too.
std::vector<LineIndex::Labelled> decode(const llm::DecisionResponse& response,
                                        const std::vector<IndexedLine>& lines);

}  // namespace MemorySelect

namespace MemoryPolicy {

// The memory-select policy version; equal to `MemorySelect::policyVersion()`.
const std::string& version();
// The model roles the memory uses, by wire name.
inline constexpr std::array<std::string_view, 9> roles{
    "session_digest", "memory_select", "memory_judge",    "wiki_gate", "wiki_page",
    "rollup_short",   "rollup_long",   "followup_review", "identity"};

}  // namespace MemoryPolicy

}  // namespace tavrel::memory
