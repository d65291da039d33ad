// The done rule: what to do with one piece of evidence that a task may be finished.
//
// Evidence has a class: a tool closed the task, the person said so, a reply was sent, a later
// message (here or elsewhere) or a screen shows it. `first` decides the first step: close at
// once (a tool's close newer than the person's last word), ask the person, do nothing and say
// why, or send a `work_done` decision request to the calibrated model. Once the model has
// answered, `after` turns the answer into a verdict: close quietly as done or dropped, ask,
// or nothing, with the probability that the task is over. A missing or malformed answer never
// closes anything: it asks.
//
// Each evidence class has a tier: the probability from which a quiet close is allowed, or
// `ask` (never quietly). Tool and person closes are always quiet; replies and later messages
// are quiet from 0.9 unless too many quiet closes were taken back; screen evidence and
// messages elsewhere stay `ask` until past answers earn a rung.
//
// Everything is pure; the caller gathers the facts, sends the request, applies the close.
//
//   auto step = WorkDoneRule::first(facts);
//   if (step.kind == WorkDoneRule::Step::Kind::decide) verdict = after(facts,
//   client.decide(*step.request));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/decision.h"
#include "memory/work/work_limits.h"
#include "platform/enum_texts.h"
#include "privacy/masker.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory::WorkDoneRule {

// Who wrote the evidence.
enum class Author { person, other, unknown };
TAVREL_ENUM_TEXTS(Author, "person", "other", "unknown");

// From which probability a quiet close of an evidence class is allowed; `ask`: never.
struct Tier {
  bool ask = true;
  double atOrAbove = 0;

  static Tier quiet(double atOrAbove) { return Tier{false, atOrAbove}; }
  static Tier askAlways() { return Tier{true, 0}; }
  // The value of a quiet tier; none for ask.
  std::optional<double> quietRung() const {
    return ask ? std::nullopt : std::optional<double>(atOrAbove);
  }
  bool operator==(const Tier&) const = default;
};

// Everything the rule looks at.
struct Facts {
  // Its title, createdAt and touchedAt are read.
  store::WorkItemRecord task;
  // Its evidenceClass and evidenceAt are read.
  store::WorkCompletionRecord evidence;
  std::optional<std::string> evidenceText;
  // The request the task answers, when known.
  std::optional<std::string> asked;
  Author from = Author::unknown;
  std::optional<int64_t> lastPersonWord;
  // The task comes from an outside tool that can be closed from here.
  bool hasWritableToolOrigin = false;
  Tier tier;
  bool operator==(const Facts&) const = default;
};

// The reasons of a `none` step.
namespace Reason {
inline constexpr std::string_view unknownKind = "the kind of evidence is not one this build knows";
inline constexpr std::string_view thePersonsOwnClose = "the person's own close is not judged here";
inline constexpr std::string_view olderThanTheirLastWord =
    "the evidence is older than the person's last word";
inline constexpr std::string_view olderThanTheAnchor =
    "the evidence is older than the person's last touch";
inline constexpr std::string_view timeUnknown = "when the evidence happened is unknown";
inline constexpr std::string_view noText = "the evidence has no readable text";
inline constexpr std::string_view putOff = "the message puts the task off";
}  // namespace Reason

// The question key and its options.
namespace Key {
inline constexpr std::string_view outcome = "outcome";
}
namespace Outcome {
inline constexpr std::string_view finished = "finished";
inline constexpr std::string_view notNeeded = "not_needed";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view unrelated = "unrelated";
}  // namespace Outcome

// What to do first.
struct Step {
  enum class Kind { close, decide, none, ask };
  Kind kind = Kind::none;
  // close: the state to close in.
  store::WorkState state = store::WorkState::done;
  // decide: the request to send; its answer goes to `after`.
  std::optional<llm::DecisionRequest> request;
  // none: why nothing is done.
  std::string reason;

  static Step close(store::WorkState s) { return Step{Kind::close, s, std::nullopt, ""}; }
  static Step decide(llm::DecisionRequest r) {
    return Step{Kind::decide, store::WorkState::done, std::move(r), ""};
  }
  static Step none(std::string_view why) {
    return Step{Kind::none, store::WorkState::done, std::nullopt, std::string(why)};
  }
  static Step ask() { return Step{Kind::ask, store::WorkState::done, std::nullopt, ""}; }
  bool operator==(const Step&) const = default;
};

// What to do after the decision.
struct Verdict {
  enum class Kind { closeQuietly, ask, none };
  Kind kind = Kind::none;
  // closeQuietly: done or dropped.
  store::WorkState state = store::WorkState::done;
  std::optional<double> probability;

  static Verdict closeQuietly(store::WorkState s, double p) { return {Kind::closeQuietly, s, p}; }
  static Verdict ask(std::optional<double> p) { return {Kind::ask, store::WorkState::done, p}; }
  static Verdict none(std::optional<double> p) { return {Kind::none, store::WorkState::done, p}; }
  bool operator==(const Verdict&) const = default;
};

// A past answer: the probability it had and whether it was right.
using Answer = WorkTau::Label;

Step first(const Facts& facts);
// The `work_done` request: the masked task title (200 characters), the evidence's class,
// author and masked text (1,500 characters), the masked request (400 characters), and one
// choice question "outcome".
llm::DecisionRequest request(const Facts& facts, const privacy::Masker& masker);
// The verdict once the model answered (`answer` none when it failed).
Verdict after(const Facts& facts, const llm::DecisionResponse* answer);

Tier tier(store::WorkEvidenceClass evidenceClass, const std::vector<bool>& quietCloses,
          const std::vector<Answer>& answers);
// Whether more than a tenth of the first 20 quiet closes (at least 5 needed) were taken back.
bool demoted(const std::vector<bool>& quietCloses);
// The rung the past answers earn (0.95 down to 0.8 at precision 0.95), or none.
std::optional<double> promoted(const std::vector<Answer>& answers);

// Whether the text holds a reply word / a put-off word (at word boundaries, lower-cased).
bool isReply(std::string_view text);
bool defers(std::string_view text);
// reply_sent, later_message and later_message_elsewhere.
bool isMessage(store::WorkEvidenceClass evidenceClass);

}  // namespace tavrel::memory::WorkDoneRule
