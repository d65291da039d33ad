// Intent check verdicts: after an AI agent ends a turn, each requirement span of the user's
// request (requirements.h) gets a verdict, done, different or not mentioned, with the claim
// in the agent's final report that supports it. This file holds the vocabulary the judging
// model is given, the row of one span's verdict and the JSON stored with a check (the
// spans_json and rows_json texts of a flow intent check row), the numbering of the report
// into lines the model answers against, the validation of the model's answer in its two
// forms (a JSON draft quoting the report, and a calibrated decision with a verdict and a
// claim question per span), and the redo text that sends requirements back to the agent.
//
// Claim offsets are byte positions in the report's UTF-8 text, always derived here from the
// model's verbatim quote or from the report line it picks, never taken from the model. A
// `done` or `different` row made here always carries a claim; a `not_mentioned` row never.
//
//   FlowIntentReport report = FlowIntentReport::number(reportText, 12000);
//   std::vector<FlowIntentRow> rows =
//       FlowIntentValidator::decodeDecision(response, spans, report.lines);
//   std::string stored = FlowIntent::encodeRows(rows);
//
// Pure functions; nothing throws. The draft validation refuses with a value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "flow/next_step/requirements.h"
#include "llm/decision.h"
#include "platform/enum_texts.h"

namespace tavrel::flow {

enum class FlowIntentVerdict { done, different, notMentioned };
TAVREL_ENUM_TEXTS(FlowIntentVerdict, "done", "different", "not_mentioned");

namespace FlowIntentVerdicts {
// The definition of each verdict, in case order, addressed to the model.
extern const std::array<std::string_view, 3> definitions;
// The six judging rules, in order.
extern const std::array<std::string_view, 6> judgingRules;
}  // namespace FlowIntentVerdicts

// The verdict on one span; stored as {"span_id", "verdict", "claim_offset"?, "claim_length"?}.
struct FlowIntentRow {
  int64_t spanID = 0;
  FlowIntentVerdict verdict = FlowIntentVerdict::notMentioned;
  std::optional<int64_t> claimOffset{};
  std::optional<int64_t> claimLength{};

  bool operator==(const FlowIntentRow&) const = default;

  // The claim's bytes of `report`, with U+FFFD for ill-formed sequences; none when a claim
  // field is absent or negative or the claim ends past the report.
  std::optional<std::string> claim(std::string_view report) const;
};

enum class FlowIntentRefusal { malformed };
TAVREL_ENUM_TEXTS(FlowIntentRefusal, "malformed");

// The agent's report cut into numbered lines (line n of the prompt is `lines[n - 1]`).
struct FlowIntentReport {
  // Byte ranges without their line feeds (a carriage return before one stays).
  std::vector<ByteRange> lines{};
  // Lines at the start were dropped to keep within the byte limit.
  bool truncated = false;

  bool operator==(const FlowIntentReport&) const = default;

  // The report's lines; while more than one remains and the bytes from the first to the end
  // exceed `limit`, the first is dropped. The last line always stays.
  static FlowIntentReport number(std::string_view report, int64_t limit);
  // The text of line `index` (0-based) of `report`, with U+FFFD for ill-formed sequences;
  // empty when the range lies past the text.
  std::string text(size_t index, std::string_view report) const;
};

namespace FlowIntentValidator {

// The claim option that means "no line".
inline constexpr std::string_view noneOption = "none";
// "verdict_<id>" and "claim_<id>": the question keys of one span.
std::string verdictKey(int64_t spanID);
std::string claimKey(int64_t spanID);

using DraftResult = std::variant<std::vector<FlowIntentRow>, FlowIntentRefusal>;

// One row per span, in span order, from a JSON draft ({"rows": [...]} or a bare array of rows
// {"span_id", "verdict", "quote"?}): the first acceptable row of each span
// wins; a done or different verdict keeps its claim only when its quote occurs byte for
// byte in the report, else it becomes not_mentioned. Refuses `malformed` when the cleaned
// answer is empty or no draft.
DraftResult decode(std::string_view answer, const std::vector<RequirementSpan>& spans,
                   std::string_view report);
// One row per span, in span order, from a calibrated decision: a done or different choice
// survives only with a claim answer naming a report line (1-based) that is not empty.
std::vector<FlowIntentRow> decodeDecision(const llm::DecisionResponse& decision,
                                          const std::vector<RequirementSpan>& spans,
                                          const std::vector<ByteRange>& lines);

// The option with the highest probability other than `excluded` (ties to the word that sorts
// last); with no other option, a choice answer's chosen word and nothing for a score answer;
// nothing for a yes/no answer.
std::optional<std::string> mostProbable(const llm::DecisionAnswer& answer,
                                        std::string_view excluded);

}  // namespace FlowIntentValidator

namespace FlowIntent {

// Compact JSON arrays with sorted keys and unescaped slashes; "[]" if writing fails.
std::string encodeSpans(const std::vector<RequirementSpan>& spans);
std::string encodeRows(const std::vector<FlowIntentRow>& rows);
// Such arrays read back; any failure, one bad element included, gives an empty list.
std::vector<RequirementSpan> decodeSpans(std::string_view text);
std::vector<FlowIntentRow> decodeRows(std::string_view text);
// "Redo:\n- <text>\n- <text>" of the spans named by `ids` (in the order given, unknown ids
// skipped), their texts trimmed and empty ones dropped; none when nothing remains.
std::optional<std::string> redoText(const std::vector<RequirementSpan>& spans,
                                    const std::vector<int64_t>& ids, std::string_view request);

}  // namespace FlowIntent

}  // namespace tavrel::flow
