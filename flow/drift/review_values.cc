#include "flow/drift/review_values.h"

#include <array>
#include <cmath>

#include "flow/session/events.h"
#include "platform/json.h"
#include "platform/record_coding.h"

namespace tavrel::flow {

namespace {

using N = FlowReviewNumbers;

// A counted member: its `numbers_json` key, its field name (read as well), the member.
struct CountKey {
  std::string_view key;
  std::string_view field;
  int64_t N::*member;
};

constexpr std::array<CountKey, 23> kCounts{{
    {"lanes_planned", "lanesPlanned", &N::lanesPlanned},
    {"lanes_done", "lanesDone", &N::lanesDone},
    {"lanes_dropped", "lanesDropped", &N::lanesDropped},
    {"lanes_still_running", "lanesStillRunning", &N::lanesStillRunning},
    {"lane_ms", "laneMs", &N::laneMs},
    {"drift_ms", "driftMs", &N::driftMs},
    {"other_ms", "otherMs", &N::otherMs},
    {"by_hand_ms", "byHandMs", &N::byHandMs},
    {"project_ms", "projectMs", &N::projectMs},
    {"ttns_pairs", "timeToNextStepPairs", &N::timeToNextStepPairs},
    {"lanes_without_focus", "lanesWithoutFocus", &N::lanesWithoutFocus},
    {"decision_latency_pairs", "decisionLatencyPairs", &N::decisionLatencyPairs},
    {"attention_latency_pairs", "attentionLatencyPairs", &N::attentionLatencyPairs},
    {"open_decisions", "openDecisions", &N::openDecisions},
    {"queue_parked", "queueParked", &N::queueParked},
    {"queue_opened", "queueOpened", &N::queueOpened},
    {"queue_dropped", "queueDropped", &N::queueDropped},
    {"queue_expired", "queueExpired", &N::queueExpired},
    {"alerts_shown", "alertsShown", &N::alertsShown},
    {"choices_do_now", "choicesDoNow", &N::choicesDoNow},
    {"choices_queue", "choicesQueue", &N::choicesQueue},
    {"choices_not_distraction", "choicesNotDistraction", &N::choicesNotDistraction},
    {"choices_ignored", "choicesIgnored", &N::choicesIgnored},
}};

// The optional members: the three medians.
struct MedianKey {
  std::string_view key;
  std::string_view field;
  std::optional<int64_t> N::*member;
};

constexpr std::array<MedianKey, 3> kMedians{{
    {"ttns_median_ms", "timeToNextStepMedianMs", &N::timeToNextStepMedianMs},
    {"decision_latency_median_ms", "decisionLatencyMedianMs", &N::decisionLatencyMedianMs},
    {"attention_latency_median_ms", "attentionLatencyMedianMs", &N::attentionLatencyMedianMs},
}};

constexpr CountKey kQueueDelegated{"queue_delegated", "queueDelegated", &N::queueDelegated};
constexpr std::string_view kAlertsPaused = "alerts_paused";
constexpr std::string_view kAlertsPausedField = "alertsPaused";
constexpr std::string_view kEndReason = "end_reason";
constexpr std::string_view kEndReasonField = "endReason";

// The member under the stored key, else under the field name; null counts as missing.
const json::Value* member(const json::Value& object, std::string_view key, std::string_view field) {
  const json::Value* v = object.find(key);
  if (!v || v->isNull()) v = object.find(field);
  if (!v || v->isNull()) return nullptr;
  return v;
}

// The integer of a member: a whole number within 64 bits; none otherwise.
std::optional<int64_t> integerOf(const json::Value& v) {
  if (v.type() == json::Type::integer) return v.asInteger();
  if (v.type() != json::Type::number) return std::nullopt;
  const double d = v.asDouble();
  if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
      d < 9223372036854775808.0) {
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// ---- FlowReviewNumbers -----------------------------------------------------------------------

std::optional<double> FlowReviewNumbers::projectShare() const {
  if (laneMs <= 0) return std::nullopt;
  return static_cast<double>(projectMs) / static_cast<double>(laneMs);
}

bool FlowReviewNumbers::closedAutomatically() const {
  return endReason == FlowEndReason::idle || endReason == FlowEndReason::lock;
}

std::string FlowReviewNumbers::encoded() const {
  json::Value object{json::Object{}};
  for (const CountKey& c : kCounts) object.set(std::string(c.key), this->*c.member);
  object.set(std::string(kQueueDelegated.key), queueDelegated);
  for (const MedianKey& m : kMedians) {
    if (this->*m.member) object.set(std::string(m.key), *(this->*m.member));
  }
  object.set(std::string(kAlertsPaused), alertsPaused);
  if (endReason) object.set(std::string(kEndReason), std::string(enumText(*endReason)));
  try {
    return json::write(object);
  } catch (const Error&) {
    return "{}";
  }
}

std::optional<FlowReviewNumbers> FlowReviewNumbers::decode(std::string_view text) {
  const std::optional<json::Value> document = json::tryParse(text);
  if (!document || !document->isObject()) return std::nullopt;
  FlowReviewNumbers n;
  for (const CountKey& c : kCounts) {
    const json::Value* v = member(*document, c.key, c.field);
    if (!v) return std::nullopt;
    const std::optional<int64_t> value = integerOf(*v);
    if (!value) return std::nullopt;
    n.*c.member = *value;
  }
  if (const json::Value* v = member(*document, kQueueDelegated.key, kQueueDelegated.field)) {
    const std::optional<int64_t> value = integerOf(*v);
    if (!value) return std::nullopt;
    n.queueDelegated = *value;
  }
  for (const MedianKey& m : kMedians) {
    if (const json::Value* v = member(*document, m.key, m.field)) {
      const std::optional<int64_t> value = integerOf(*v);
      if (!value) return std::nullopt;
      n.*m.member = *value;
    }
  }
  const json::Value* paused = member(*document, kAlertsPaused, kAlertsPausedField);
  if (!paused || !paused->isBool()) return std::nullopt;
  n.alertsPaused = paused->asBool();
  if (const json::Value* v = member(*document, kEndReason, kEndReasonField)) {
    if (!v->isString()) return std::nullopt;
    n.endReason = enumFromText<FlowEndReason>(v->asString());
    if (!n.endReason) return std::nullopt;
  }
  return n;
}

// ---- Tips ------------------------------------------------------------------------------------

std::string TipLink::stored() const {
  return std::string(scheme) + "://" + (kind == Kind::manual ? "manual/" : "page/") + name;
}

std::optional<TipLink> TipLink::parse(std::string_view text) {
  const std::string prefix = std::string(scheme) + "://";
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view first = rest.substr(0, slash);
  const std::string_view second = rest.substr(slash + 1);
  if (second.empty() || second.find('/') != std::string_view::npos) return std::nullopt;
  if (first == "manual") return manual(std::string(second));
  if (first == "page") return page(std::string(second));
  return std::nullopt;
}

TipLink deepLink(TipKind kind) {
  switch (kind) {
    case TipKind::wroteRepliesByHand:
      return TipLink::manual("inline-writing");
    case TipKind::agentIdle:
      return TipLink::manual("flow");
    case TipKind::longDrift:
      return TipLink::manual("drift");
  }
  return TipLink::manual("flow");
}

std::string Tip::numbersJSON() const {
  // std::map keeps the names in ascending byte order, which is code-point order in UTF-8.
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : numbers) {
    if (!first) out.push_back(',');
    first = false;
    out += FlowEvent::quoted(name);
    out.push_back(':');
    out += std::to_string(value);
  }
  out.push_back('}');
  return out;
}

std::string Tip::evidenceJSON() const {
  std::string out = "[";
  for (size_t i = 0; i < evidence.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(evidence[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace tavrel::flow
