// Fuzz target: the next step's readers of outside text, the user's request, a model's reply
// and stored intent-check JSON.
//
// Properties: nothing throws or crashes; every requirement span lies inside the request, in
// order, numbered from 1, at most 40; stored spans and rows written from what was read read
// back the same; a validated next-step answer names only lanes of the pack and holds at
// most two alternatives; every intent row of a draft names a span, and its claim lies inside
// the report; document references and plan items stay within their bounds; the turn-end
// step of the rules is always worded, its title within its cap.
//
// Seed lines: tests/fixtures/flow/next_step_seeds.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flow/next_step/context_pack.h"
#include "flow/next_step/intent_verdicts.h"
#include "flow/next_step/line_text.h"
#include "flow/next_step/next_step.h"
#include "flow/next_step/next_step_documents.h"
#include "flow/next_step/next_step_plan.h"
#include "flow/next_step/next_step_turn.h"
#include "flow/next_step/requirements.h"
#include "platform/text.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::flow;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first line feed, when there is one, separates a report from the rest.
  const std::string_view report =
      std::string_view(text).substr(0, text.find('\n') == std::string::npos ? 0 : text.find('\n'));

  std::vector<RequirementSpan> spans = RequirementSplitter::split(text);
  require(static_cast<int64_t>(spans.size()) <= RequirementSplitter::maxSpans);
  int64_t end = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    require(spans[i].id == static_cast<int64_t>(i + 1));
    require(spans[i].offset >= end && spans[i].length >= 1);
    end = spans[i].offset + spans[i].length;
    require(end <= static_cast<int64_t>(text.size()));
    require(spans[i].text(text).has_value());
  }
  require(FlowIntent::decodeSpans(FlowIntent::encodeSpans(spans)) == spans);

  FlowContextPack pack;
  pack.laneIDs = {7, 3};
  pack.topLaneID = 7;
  FlowNextResult next = FlowNextValidator::decode(text, pack);
  if (auto* answer = std::get_if<FlowNextAnswer>(&next)) {
    require(answer->next && answer->next->laneID == 7);
    require(answer->alternatives.size() <= FlowNextValidator::maxAlternatives);
    for (const FlowNextChoice& c : answer->alternatives) require(c.laneID == 3);
  }

  auto draft = FlowIntentValidator::decode(text, spans, report);
  if (auto* rows = std::get_if<std::vector<FlowIntentRow>>(&draft)) {
    require(rows->size() == spans.size());
    for (const FlowIntentRow& row : *rows) {
      if (row.verdict == FlowIntentVerdict::notMentioned) {
        require(!row.claimOffset && !row.claimLength);
      } else {
        require(row.claim(report).has_value());
      }
    }
    require(FlowIntent::decodeRows(FlowIntent::encodeRows(*rows)) == *rows);
  }
  std::vector<FlowIntentRow> stored = FlowIntent::decodeRows(text);
  require(FlowIntent::decodeRows(FlowIntent::encodeRows(stored)) == stored);
  FlowIntentReport numbered = FlowIntentReport::number(text, 64);
  for (size_t i = 0; i < numbered.lines.size(); ++i) (void)numbered.text(i, text);

  require(FlowDocuments::find(text).size() <= FlowDocuments::limit);
  for (const std::string& reference : FlowDocuments::find(text)) {
    (void)FlowDocuments::app(reference);
    (void)FlowDocuments::shortForm(reference);
  }
  if (auto plan = FlowPlanPrompt::proposal(text)) {
    require(plan->items.size() >= FlowPlanPrompt::minimumItems);
    require(plan->items.size() <= FlowPlanPrompt::maximumItems);
  }
  (void)FlowPackBuilder::oneLine(text, 120);

  // The turn-end step over the text as the final message and its lines as the request's
  // parts: the rules always word a step, and its title stays within its cap.
  FlowTurnNext::Input turn{std::string(report), text, {}, "Agent"};
  for (std::string_view line : lineBreakPieces(text, false)) turn.notAddressed.emplace_back(line);
  FlowTurnNext::Resolution step = FlowTurnNext::resolve(turn);
  require(step.source == "rules");
  require(step.act != FlowNextAct::planned);
  require(step.why.rfind("Agent", 0) == 0);
  require((step.act == FlowNextAct::goToDocument) == step.url.has_value());
  if (step.act == FlowNextAct::replyToAgent) {
    require(tavrel::platform::graphemeCount(step.title) <= FlowTurnNext::Limits::title + 1 ||
            step.title.rfind("Answer Agent: ", 0) == 0);
  }
  if (auto request = FlowTurnNext::request(turn)) require(request->questions.size() == 1);
  return 0;
}
