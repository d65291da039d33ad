// The values of drift: the user leaving the lanes of a session for an app or a web site
// known to pull attention away.
//
// `DriftRule`s name distracting apps (bundle identifiers) and web hosts; a rule covers its
// pattern and everything below it ("example.org" covers "news.example.org", "apple.tv"
// covers "com.apple.tv"). The drift engine tracks a distraction by its `DriftKey`, times it
// as a `DriftCandidate`, shows it as a `DriftAlert` whose `DriftAlertPhase` moves with the
// user's `DriftChoice`, ends it with a `DriftEnding`, and hands its owner `DriftDecision`s;
// its whole memory between calls is one `DriftState`. `DriftSensorVerdict` is what the
// chat-about-lane sensor concluded about a window.
//
//   DriftRule rule(std::nullopt, DriftRuleKind::domain, "  Example.ORG\n", DriftRuleSource::user);
//   rule.pattern();                                            // "example.org"
//   rule.matches("com.apple.Safari", "News.Example.org");      // true
//   DriftRule::refusal(DriftRuleKind::app, "ab");              // the app rule's sentence
//
// JSON: a rule is {"id"?, "kind", "pattern", "source", "hits"}; a key is an object with one
// case key ("app", "domain", "surface") holding {"_0": text}. The engine's state has no
// stored form. Plain values; every function is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session/events.h"
#include "platform/enum_texts.h"
#include "platform/record.h"
#include "store/stored_enums.h"
#include "store/work/attention_budget.h"

namespace tavrel::flow {

// What a rule's pattern is matched against: a bundle identifier or a web host.
enum class DriftRuleKind { app, domain };
TAVREL_ENUM_TEXTS(DriftRuleKind, "app", "domain");

// Shipped with the system, learned from the user's answers, added by the user, or an
// exception that cancels any other rule's match for the same window.
enum class DriftRuleSource { builtin, learned, user, exception };
TAVREL_ENUM_TEXTS(DriftRuleSource, "builtin", "learned", "user", "exception");

class DriftRule {
 public:
  DriftRule(std::optional<int64_t> id, DriftRuleKind kind, std::string_view pattern,
            DriftRuleSource source, int64_t hits = 0);

  // Trimmed of white space and line breaks, then lowercased; inner white space is kept.
  static std::string normalised(std::string_view text);
  // Whether a label falls under a pattern: the lowercased label equals it or ends with "."
  // and it (an empty pattern matches an empty label and any label ending in ".").
  static bool labelMatch(std::string_view pattern, std::string_view label);
  // The sentence that refuses a pattern the user typed, or none when it is acceptable: at
  // least three characters (app) or four (domain), counted as user-perceived characters,
  // with a dot, no white space, and no dot at either end, once normalised.
  static std::optional<std::string> refusal(DriftRuleKind kind, std::string_view pattern);

  // The `drift_rules` row id; absent before the rule is stored.
  std::optional<int64_t> id;
  DriftRuleKind kind;
  DriftRuleSource source;
  // How many times the rule fired.
  int64_t hits;
  const std::string& pattern() const { return pattern_; }

  // Whether the rule covers a window of this app and host: never with an empty pattern;
  // the subject (the lowercased host of a domain rule, false without one; the lowercased
  // bundle identifier of an app rule) equals the pattern or ends with "." and the pattern.
  bool matches(std::string_view appBundleID, const std::optional<std::string>& domain) const;
  // The same for a bundle identifier and host already lowercased (one window against many
  // rules).
  bool matchesLowercased(std::string_view appBundleID,
                         const std::optional<std::string_view>& domain) const;

  json::Value toJSON() const;
  // Throws `DecodingError`: "kind", "pattern" and "source" are required, an unknown word
  // fails; "id" and "hits" may be missing or null (no id, 0 hits). The pattern is normalised.
  static DriftRule fromJSON(const json::Value& value);

  bool operator==(const DriftRule&) const = default;

 private:
  std::string pattern_;
};

// What a distraction is tracked by.
struct DriftKey {
  enum class Kind { app, domain, surface };
  Kind kind = Kind::app;
  // A bundle identifier, a host, or a surface key given by the engine's caller.
  std::string text{};

  static DriftKey app(std::string bundleID) { return {Kind::app, std::move(bundleID)}; }
  static DriftKey domain(std::string host) { return {Kind::domain, std::move(host)}; }
  static DriftKey surface(std::string key) { return {Kind::surface, std::move(key)}; }

  // The rule kind: domain for a domain key, app otherwise.
  DriftRuleKind ruleKind() const {
    return kind == Kind::domain ? DriftRuleKind::domain : DriftRuleKind::app;
  }
  const std::string& pattern() const { return text; }

  json::Value toJSON() const;
  // Throws `DecodingError` ("Invalid number of keys found, expected one." without exactly
  // one case key; a missing "_0").
  static DriftKey fromJSON(const json::Value& value);

  bool operator==(const DriftKey&) const = default;
  auto operator<=>(const DriftKey&) const = default;
};

// The front window as the drift engine sees it.
struct DriftForeground {
  std::string appBundleID{};
  std::string appName{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  // The page's host.
  std::optional<std::string> domain{};
  std::optional<int64_t> snapshotID{};
  bool operator==(const DriftForeground&) const = default;
};

// A possible distraction before an alert is shown.
struct DriftCandidate {
  DriftKey key{};
  // The rules that matched, in rule order.
  std::vector<DriftRule> rules{};
  std::string appBundleID{};
  // The name shown to the user.
  std::string label{};
  // When the key was first and last seen in front.
  int64_t since = 0;
  int64_t lastSeen = 0;
  std::optional<int64_t> snapshotID{};
  bool operator==(const DriftCandidate&) const = default;
};

// Where a shown alert stands.
struct DriftAlertPhase {
  enum class Kind { counting, back, queued, delegated, choosing };
  Kind kind = Kind::choosing;
  // counting: when the countdown ends; back, queued, delegated: since when.
  int64_t at = 0;
  // counting: the minutes chosen.
  int64_t minutes = 0;

  static DriftAlertPhase counting(int64_t until, int64_t minutes) {
    return {Kind::counting, until, minutes};
  }
  static DriftAlertPhase back(int64_t since) { return {Kind::back, since, 0}; }
  static DriftAlertPhase queued(int64_t since) { return {Kind::queued, since, 0}; }
  static DriftAlertPhase delegated(int64_t since) { return {Kind::delegated, since, 0}; }
  static DriftAlertPhase choosing() { return {Kind::choosing, 0, 0}; }

  // Counting down or back at work.
  bool isRunning() const { return kind == Kind::counting || kind == Kind::back; }
  bool operator==(const DriftAlertPhase&) const = default;
};

// A distraction the pill has shown.
struct DriftAlert {
  DriftKey key{};
  std::vector<DriftRule> rules{};
  std::string appBundleID{};
  std::string label{};
  int64_t since = 0;
  int64_t shownAt = 0;
  std::optional<int64_t> snapshotID{};
  // The lane last seen in front when the alert was shown.
  std::optional<int64_t> laneID{};
  DriftAlertPhase phase{};
  // The attention record the alert was counted under; absent once resolved.
  std::optional<int64_t> attentionID{};

  // The first matching rule.
  std::optional<DriftRule> rule() const;
  bool operator==(const DriftAlert&) const = default;
};

// The whole state of the drift engine between two calls; kept in memory by its owner.
struct DriftState {
  std::optional<DriftCandidate> candidate{};
  std::optional<DriftAlert> alert{};
  // When alerts were shown (the hourly cap counts them).
  std::vector<int64_t> shownAt{};
  int64_t ignoredInARow = 0;
  std::optional<int64_t> pausedUntil{};
  std::map<DriftKey, int64_t> suppressedUntil{};
  // Keys the user declared not a distraction.
  std::set<DriftKey> dismissed{};
  // Per key, the answers the learning step has seen.
  std::map<DriftKey, int64_t> choices{};
  int64_t lastDoNowMinutes = 0;
  std::optional<int64_t> lastFrontLaneID{};
  // Alerts are held back until then after the attention budget refused one.
  std::optional<int64_t> budgetHeldUntil{};
  std::optional<int64_t> doneWorkingSince{};
  // Start empty; the engine sets them.
  std::optional<int64_t> backAtWorkSince{};
  std::optional<int64_t> backAtWorkLastSeen{};

  // Alerts are paused at `t` (strictly before `pausedUntil`).
  bool isPaused(int64_t t) const { return pausedUntil && t < *pausedUntil; }
  // The user said they were done working less than `FlowLimits::doneWorkingMaxMs` before `t`.
  bool isDoneWorking(int64_t t) const;
  // Forgets the done-working and back-at-work instants.
  void clearDoneWorking();
  bool operator==(const DriftState&) const = default;
};

// The user's answer to an alert.
struct DriftChoice {
  enum class Kind { doNow, switchTo, queue, delegate, notDistraction, doneWorking };
  Kind kind = Kind::doNow;
  // doNow: the minutes; switchTo: the lane.
  int64_t value = 0;

  static DriftChoice doNow(int64_t minutes) { return {Kind::doNow, minutes}; }
  static DriftChoice switchTo(int64_t laneID) { return {Kind::switchTo, laneID}; }
  static DriftChoice queue() { return {Kind::queue, 0}; }
  static DriftChoice delegate() { return {Kind::delegate, 0}; }
  static DriftChoice notDistraction() { return {Kind::notDistraction, 0}; }
  static DriftChoice doneWorking() { return {Kind::doneWorking, 0}; }

  // The word the answer is counted under among a review's choices: "do_now" (doNow,
  // doneWorking), "queue" (switchTo, queue, delegate) or "not_distraction".
  std::string_view label() const;
  // switchTo's lane; none for every other case.
  std::optional<int64_t> laneID() const;
  bool operator==(const DriftChoice&) const = default;
};

// How an alert ended: the user answered, it was dropped in a phase, the user went back or
// was seen back at work, it ran out of time, the chosen stay ran out, or it was withdrawn.
struct DriftEnding {
  enum class Kind { chose, dropped, back, returnedToWork, expired, stayExpired, retracted };
  Kind kind = Kind::expired;
  // chose.
  DriftChoice choice{};
  // dropped.
  DriftAlertPhase phase{};

  static DriftEnding chose(DriftChoice c) { return {Kind::chose, c, {}}; }
  static DriftEnding dropped(DriftAlertPhase p) { return {Kind::dropped, {}, p}; }
  static DriftEnding back() { return {Kind::back, {}, {}}; }
  static DriftEnding returnedToWork() { return {Kind::returnedToWork, {}, {}}; }
  static DriftEnding expired() { return {Kind::expired, {}, {}}; }
  static DriftEnding stayExpired() { return {Kind::stayExpired, {}, {}}; }
  static DriftEnding retracted() { return {Kind::retracted, {}, {}}; }
  bool operator==(const DriftEnding&) const = default;
};

// One thing the drift engine asks its owner to do.
struct DriftDecision {
  enum class Kind {
    showPill,          // alert
    park,              // appBundleID, snapshotID (present)
    delegate,          // appBundleID, snapshotID (optional)
    raise,             // laneID
    record,            // event
    suppress,          // key, until
    writeRule,         // rule: store it unless one with its kind, pattern and source exists
    deleteRule,        // id
    hit,               // id (the rule's)
    retract,           // appBundleID
    held,              // refusal of the attention budget
    doneWorking,       // since
    resolveAttention,  // id, outcome
    hidePill,
    pause,
    backAtWork
  };
  Kind kind = Kind::hidePill;
  std::optional<DriftAlert> alert{};
  std::string appBundleID{};
  std::optional<int64_t> snapshotID{};
  int64_t laneID = 0;
  std::optional<FlowEvent> event{};
  DriftKey key{};
  // suppress: until; doneWorking: since.
  int64_t at = 0;
  std::optional<DriftRule> rule{};
  // deleteRule, hit, resolveAttention.
  int64_t id = 0;
  store::AttentionBudget::Refusal refusal = store::AttentionBudget::Refusal::appetite;
  store::AttentionOutcome outcome = store::AttentionOutcome::acted;

  static DriftDecision showPill(DriftAlert alert);
  static DriftDecision park(std::string appBundleID, int64_t snapshotID);
  static DriftDecision delegate(std::string appBundleID, std::optional<int64_t> snapshotID);
  static DriftDecision raise(int64_t laneID);
  static DriftDecision record(FlowEvent event);
  static DriftDecision suppress(DriftKey key, int64_t until);
  static DriftDecision writeRule(DriftRule rule);
  static DriftDecision deleteRule(int64_t id);
  static DriftDecision hit(int64_t ruleID);
  static DriftDecision retract(std::string appBundleID);
  static DriftDecision held(store::AttentionBudget::Refusal refusal);
  static DriftDecision doneWorking(int64_t since);
  static DriftDecision resolveAttention(int64_t id, store::AttentionOutcome outcome);
  static DriftDecision hidePill() { return {}; }
  static DriftDecision pause();
  static DriftDecision backAtWork();
  bool operator==(const DriftDecision&) const = default;
};

// What the chat-about-lane sensor concluded about the front window.
struct DriftSensorVerdict {
  enum class Kind { aboutLane, workUnrelated, personal, unknown };
  Kind kind = Kind::unknown;
  // aboutLane: the open lane.
  int64_t laneID = 0;

  static DriftSensorVerdict aboutLane(int64_t laneID) { return {Kind::aboutLane, laneID}; }
  static DriftSensorVerdict workUnrelated() { return {Kind::workUnrelated, 0}; }
  static DriftSensorVerdict personal() { return {Kind::personal, 0}; }
  static DriftSensorVerdict unknown() { return {Kind::unknown, 0}; }

  // About a lane, or work unrelated to any.
  bool isWork() const { return kind == Kind::aboutLane || kind == Kind::workUnrelated; }
  bool operator==(const DriftSensorVerdict&) const = default;
};

}  // namespace tavrel::flow
