#include "flow/review/builder.h"

#include "flow/review/numbers.h"
#include "flow/review/review_input.h"
#include "flow/review/tips.h"
#include "store/flow/flow_reviews.h"

namespace tavrel::flow {

namespace {
constexpr int64_t kTipHistoryRead = 200;
}  // namespace

std::string sourceIDsText(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

FlowReviewResult reviewResult(const store::FlowReviewRecord& record) {
  FlowReviewResult result;
  result.sessionID = record.sessionID;
  result.day = record.day;
  result.numbers = FlowReviewNumbers::decode(record.numbersJSON).value_or(FlowReviewNumbers{});
  result.tipID = record.tipID;
  result.alreadyBuilt = true;
  return result;
}

FlowEvent FlowReviewBuilder::sessionEndedEvent(const FlowReviewNumbers& n, FlowEndReason reason,
                                               int64_t at) {
  FlowEvent event{FlowEventKind::flowSessionEnded, std::nullopt, {}, at};
  event.props["reason"] = FlowEventValue::label(std::string(enumText(reason)));
  event.props["lanes_done"] = FlowEventValue::integer(n.lanesDone);
  event.props["lanes_dropped"] = FlowEventValue::integer(n.lanesDropped);
  event.props["drift_minutes"] = FlowEventValue::integer(n.driftMs / 60000);
  event.props["alerts_shown"] = FlowEventValue::integer(n.alertsShown);
  event.props["queue_items"] = FlowEventValue::integer(
      n.queueParked + n.queueOpened + n.queueDropped + n.queueExpired + n.queueDelegated);
  if (n.timeToNextStepMedianMs) {
    event.props["ttns_median_s"] = FlowEventValue::integer(*n.timeToNextStepMedianMs / 1000);
  }
  return event;
}

std::optional<FlowReviewResult> FlowReviewBuilder::build(int64_t sessionID, int64_t now) const {
  if (auto stored = store::flowReviewForSession(*store_, sessionID)) return reviewResult(*stored);
  const std::optional<FlowReviewInput> input = FlowReviewInput::load(sessionID, *store_, now);
  if (!input) return std::nullopt;
  const FlowReview::Computed computed = FlowReview::compute(*input);
  const std::vector<FlowTurnPair> pairs =
      FlowReview::turnPairs(input->observations, FlowReview::sortedLanes(input->lanes));
  const TipInput tipInput = TipInput::load(*input->session, *store_, input->events, now, pairs);
  std::vector<TipHistory> history;
  for (const store::TipRecord& row : store::tips(*store_, std::nullopt, kTipHistoryRead)) {
    if (const auto kind = enumFromText<TipKind>(row.kind)) {
      history.push_back({*kind, row.shownAt, row.suppressedUntil});
    }
  }
  const std::optional<Tip> tip =
      TipRules::pick(TipRules::candidates(tipInput, zoneID_), history, now);

  store::FlowReviewWrite write;
  write.review = {.sessionID = sessionID,
                  .builtAt = now,
                  .numbersJSON = computed.numbers.encoded(),
                  .sourceIDs = sourceIDsText(computed.sourceIDs)};
  if (tip) {
    write.tip = store::TipRecord{.sessionID = sessionID,
                                 .kind = std::string(enumText(tip->kind)),
                                 .headline = tip->headline,
                                 .numbersJSON = tip->numbersJSON(),
                                 .evidence = tip->evidenceJSON(),
                                 .deepLink = tip->deepLink().stored()};
  }
  const FlowEvent ended = sessionEndedEvent(
      computed.numbers, input->session->endReason.value_or(FlowEndReason::stop), now);
  write.event = {.sessionID = sessionID,
                 .at = now,
                 .kind = std::string(enumText(ended.kind)),
                 .propsJSON = ended.propsJSON()};
  const store::FlowReviewOnceResult once = store::insertFlowReviewOnce(*store_, write);
  if (!once.written) {
    if (auto stored = store::flowReviewForSession(*store_, sessionID)) return reviewResult(*stored);
    return std::nullopt;
  }
  return FlowReviewResult{sessionID, std::nullopt, computed.numbers, tip, once.tipID, false};
}

std::optional<FlowReviewResult> FlowReviewBuilder::buildDay(const FlowDay& day, int64_t now) const {
  if (auto stored = store::flowReviewForDay(*store_, day.key)) return reviewResult(*stored);
  if (now < day.end) return std::nullopt;
  const FlowReviewInput input = FlowReviewInput::loadDay(day, *store_, now);
  const FlowReview::Computed computed = FlowReview::compute(input);
  store::upsertFlowReview(*store_, {.day = day.key,
                                    .builtAt = now,
                                    .numbersJSON = computed.numbers.encoded(),
                                    .sourceIDs = sourceIDsText(computed.sourceIDs)});
  return FlowReviewResult{std::nullopt, day.key,      computed.numbers,
                          std::nullopt, std::nullopt, false};
}

}  // namespace tavrel::flow
