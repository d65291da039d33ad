// The next-step answer: a language model, shown the rendered context pack of a flow session
// (context_pack.h), replies with JSON text: a one-line recap, the one next step on the pack's
// top lane and at most two alternative steps on other lanes of the pack. `FlowNextValidator`
// turns that reply into a `FlowNextAnswer` or into the refusal that says why it cannot be
// shown; the caller hands over the reply and the very pack the prompt was built from.
//
// `FlowStructuredText::stripFences` is the first cleaning step of every validator of a
// model's JSON reply in the flow: it removes a Markdown code fence around the JSON and prose
// before and after it.
//
//   auto result = FlowNextValidator::decode(reply, pack);
//   if (auto* answer = std::get_if<FlowNextAnswer>(&result)) show(*answer);
//
// Lengths are counted in user-perceived characters. Everything here is pure, never throws
// and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/enum_texts.h"

namespace tavrel::flow {

struct FlowContextPack;

namespace FlowStructuredText {

// The reply trimmed; a leading "```" line (with its language tag) and a closing "```" line
// dropped; then, unless it begins with "{" or "[", the text from the first "{" or "[" through
// the last "}" or "]" when the first lies before the last. Brackets are not paired.
std::string stripFences(std::string_view reply);

}  // namespace FlowStructuredText

// One step the person could take, on lane `laneID`; `say` is one line of at most 140
// characters (141 when it ends in "…").
struct FlowNextChoice {
  int64_t laneID = 0;
  std::string say{};
  bool operator==(const FlowNextChoice&) const = default;
};

struct FlowNextAnswer {
  // One line of at most 400 characters (401 with "…"); empty when the reply gave none.
  std::string recap{};
  // On the pack's top lane; absent only when the pack has no top lane.
  std::optional<FlowNextChoice> next{};
  // Zero to two steps, in the reply's order, never on the lane of `next`.
  std::vector<FlowNextChoice> alternatives{};
  bool operator==(const FlowNextAnswer&) const = default;
};

// Why a reply is refused: not a readable reply; a step names a lane the pack does not list;
// the next step is not on the top lane; the pack has a top lane and the reply no next step.
enum class FlowNextRefusal { malformed, laneNotInPack, notRankOne, missingNext };
TAVREL_ENUM_TEXTS(FlowNextRefusal, "malformed", "lane_not_in_pack", "not_rank_one", "missing_next");

using FlowNextResult = std::variant<FlowNextAnswer, FlowNextRefusal>;

// What the person does next about an agent: answer it in its window, open the document its
// final message hands over, nothing yet, or a step they planned themselves.
enum class FlowNextAct { replyToAgent, goToDocument, nothingYet, planned };
TAVREL_ENUM_TEXTS(FlowNextAct, "reply_to_agent", "go_to_document", "nothing_yet", "planned");

namespace FlowNextValidator {

inline constexpr size_t maxAlternatives = 2;
inline constexpr size_t sayChars = 140;
inline constexpr size_t recapChars = 400;

// The reply checked against the pack's `laneIDs` and `topLaneID`; the first failing check
// decides the refusal (see next_step.cc).
FlowNextResult decode(std::string_view reply, const FlowContextPack& pack);
// The text's non-empty lines, each trimmed of blanks and tabs, joined by single blanks and
// cut to `limit` characters with "…".
std::string oneLine(std::string_view text, size_t limit);

}  // namespace FlowNextValidator

}  // namespace tavrel::flow
