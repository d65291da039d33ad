#include "flow/drift/drift_values.h"

#include "flow/session/limits.h"
#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace {

constexpr std::string_view kAppRuleRefusal =
    "An app rule needs a bundle id like com.apple.tv: at least three characters with a dot, no "
    "spaces.";
constexpr std::string_view kDomainRuleRefusal =
    "A domain rule needs a host like youtube.com: at least four characters with a dot, no "
    "spaces.";

bool coversSubject(std::string_view subject, std::string_view pattern) {
  if (subject == pattern) return true;
  return subject.size() > pattern.size() && subject.ends_with(pattern) &&
         subject[subject.size() - pattern.size() - 1] == '.';
}

bool holdsWhiteSpace(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (platform::isWhiteSpace(platform::nextCodePoint(text, i))) return true;
  }
  return false;
}

}  // namespace

// ---- DriftRule -------------------------------------------------------------------------------

DriftRule::DriftRule(std::optional<int64_t> id_, DriftRuleKind kind_, std::string_view pattern,
                     DriftRuleSource source_, int64_t hits_)
    : id(id_), kind(kind_), source(source_), hits(hits_), pattern_(normalised(pattern)) {}

std::string DriftRule::normalised(std::string_view text) {
  return platform::lowercased(platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines));
}

bool DriftRule::labelMatch(std::string_view pattern, std::string_view label) {
  return coversSubject(platform::lowercased(label), pattern);
}

std::optional<std::string> DriftRule::refusal(DriftRuleKind kind, std::string_view pattern) {
  const std::string p = normalised(pattern);
  const size_t least = kind == DriftRuleKind::domain ? 4 : 3;
  const bool acceptable = platform::graphemeCount(p) >= least && p.find('.') != std::string::npos &&
                          !holdsWhiteSpace(p) && p.front() != '.' && p.back() != '.';
  if (acceptable) return std::nullopt;
  return std::string(kind == DriftRuleKind::app ? kAppRuleRefusal : kDomainRuleRefusal);
}

bool DriftRule::matches(std::string_view appBundleID,
                        const std::optional<std::string>& domain) const {
  if (pattern_.empty()) return false;
  if (kind == DriftRuleKind::domain) {
    return domain && coversSubject(platform::lowercased(*domain), pattern_);
  }
  return coversSubject(platform::lowercased(appBundleID), pattern_);
}

bool DriftRule::matchesLowercased(std::string_view appBundleID,
                                  const std::optional<std::string_view>& domain) const {
  if (pattern_.empty()) return false;
  if (kind == DriftRuleKind::domain) return domain && coversSubject(*domain, pattern_);
  return coversSubject(appBundleID, pattern_);
}

json::Value DriftRule::toJSON() const {
  json::Value object{json::Object{}};
  if (id) object.set("id", *id);
  object.set("kind", std::string(enumText(kind)));
  object.set("pattern", pattern_);
  object.set("source", std::string(enumText(source)));
  object.set("hits", hits);
  return object;
}

DriftRule DriftRule::fromJSON(const json::Value& value) {
  coding::Path path;
  coding::ObjectReader r(value, path);
  return DriftRule(r.read<std::optional<int64_t>>("id"), r.read<DriftRuleKind>("kind"),
                   r.read<std::string>("pattern"), r.read<DriftRuleSource>("source"),
                   r.read<std::optional<int64_t>>("hits").value_or(0));
}

// ---- DriftKey --------------------------------------------------------------------------------

json::Value DriftKey::toJSON() const {
  json::Value payload{json::Object{}};
  payload.set("_0", text);
  json::Value object{json::Object{}};
  object.set(kind == Kind::app      ? "app"
             : kind == Kind::domain ? "domain"
                                    : "surface",
             std::move(payload));
  return object;
}

DriftKey DriftKey::fromJSON(const json::Value& value) {
  coding::Path path;
  const std::string_view key = coding::readCaseKey(value, path, {"app", "domain", "surface"});
  path.emplace_back(key);
  coding::ObjectReader payload(*value.find(key), path);
  std::string text = payload.read<std::string>("_0");
  if (key == "app") return app(std::move(text));
  if (key == "domain") return domain(std::move(text));
  return surface(std::move(text));
}

// ---- Alerts, state, choices ------------------------------------------------------------------

std::optional<DriftRule> DriftAlert::rule() const {
  if (rules.empty()) return std::nullopt;
  return rules.front();
}

bool DriftState::isDoneWorking(int64_t t) const {
  // Instants are wall-clock times: their difference cannot overflow.
  return doneWorkingSince && t - *doneWorkingSince < FlowLimits::doneWorkingMaxMs;
}

void DriftState::clearDoneWorking() {
  doneWorkingSince.reset();
  backAtWorkSince.reset();
  backAtWorkLastSeen.reset();
}

std::string_view DriftChoice::label() const {
  switch (kind) {
    case Kind::doNow:
    case Kind::doneWorking:
      return "do_now";
    case Kind::switchTo:
    case Kind::queue:
    case Kind::delegate:
      return "queue";
    case Kind::notDistraction:
      return "not_distraction";
  }
  return {};
}

std::optional<int64_t> DriftChoice::laneID() const {
  if (kind != Kind::switchTo) return std::nullopt;
  return value;
}

// ---- DriftDecision ---------------------------------------------------------------------------

namespace {
DriftDecision decisionOf(DriftDecision::Kind kind) {
  DriftDecision d;
  d.kind = kind;
  return d;
}
}  // namespace

DriftDecision DriftDecision::showPill(DriftAlert alert) {
  DriftDecision d = decisionOf(Kind::showPill);
  d.alert = std::move(alert);
  return d;
}
DriftDecision DriftDecision::park(std::string appBundleID, int64_t snapshotID) {
  DriftDecision d = decisionOf(Kind::park);
  d.appBundleID = std::move(appBundleID);
  d.snapshotID = snapshotID;
  return d;
}
DriftDecision DriftDecision::delegate(std::string appBundleID, std::optional<int64_t> snapshotID) {
  DriftDecision d = decisionOf(Kind::delegate);
  d.appBundleID = std::move(appBundleID);
  d.snapshotID = snapshotID;
  return d;
}
DriftDecision DriftDecision::raise(int64_t laneID) {
  DriftDecision d = decisionOf(Kind::raise);
  d.laneID = laneID;
  return d;
}
DriftDecision DriftDecision::record(FlowEvent event) {
  DriftDecision d = decisionOf(Kind::record);
  d.event = std::move(event);
  return d;
}
DriftDecision DriftDecision::suppress(DriftKey key, int64_t until) {
  DriftDecision d = decisionOf(Kind::suppress);
  d.key = std::move(key);
  d.at = until;
  return d;
}
DriftDecision DriftDecision::writeRule(DriftRule rule) {
  DriftDecision d = decisionOf(Kind::writeRule);
  d.rule = std::move(rule);
  return d;
}
DriftDecision DriftDecision::deleteRule(int64_t id) {
  DriftDecision d = decisionOf(Kind::deleteRule);
  d.id = id;
  return d;
}
DriftDecision DriftDecision::hit(int64_t ruleID) {
  DriftDecision d = decisionOf(Kind::hit);
  d.id = ruleID;
  return d;
}
DriftDecision DriftDecision::retract(std::string appBundleID) {
  DriftDecision d = decisionOf(Kind::retract);
  d.appBundleID = std::move(appBundleID);
  return d;
}
DriftDecision DriftDecision::held(store::AttentionBudget::Refusal refusal) {
  DriftDecision d = decisionOf(Kind::held);
  d.refusal = refusal;
  return d;
}
DriftDecision DriftDecision::doneWorking(int64_t since) {
  DriftDecision d = decisionOf(Kind::doneWorking);
  d.at = since;
  return d;
}
DriftDecision DriftDecision::resolveAttention(int64_t id, store::AttentionOutcome outcome) {
  DriftDecision d = decisionOf(Kind::resolveAttention);
  d.id = id;
  d.outcome = outcome;
  return d;
}
DriftDecision DriftDecision::pause() { return decisionOf(Kind::pause); }
DriftDecision DriftDecision::backAtWork() { return decisionOf(Kind::backAtWork); }

}  // namespace tavrel::flow
