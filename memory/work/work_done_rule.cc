// The done rule's steps, request, verdict and tiers.
#include "memory/work/work_done_rule.h"

#include <algorithm>

#include "memory/work/work_completion.h"
#include "platform/text.h"
#include "privacy/mask_engine.h"

namespace tavrel::memory::WorkDoneRule {

namespace {

using store::WorkEvidenceClass;

constexpr size_t kTaskChars = 200;
constexpr size_t kAskedChars = 400;
constexpr std::string_view kRightQuote = "\u2019";

const std::vector<std::string>& replyWords() {
  static const std::vector<std::string> words = {
      "reply",  "answer",   "respond",  "confirm",     "write back", "get back to", "ответить",
      "ответь", "ответьте", "отвечать", "подтвердить", "подтверди",  "ответ"};
  return words;
}

const std::vector<std::string>& putOffWords() {
  static const std::vector<std::string> words = {"tomorrow",
                                                 "later",
                                                 "next week",
                                                 "get back",
                                                 "come back to",
                                                 "let me check",
                                                 "will check",
                                                 "will look",
                                                 "will send",
                                                 "will reply",
                                                 "will let you know",
                                                 "once i",
                                                 "завтра",
                                                 "позже",
                                                 "потом",
                                                 "на следующей неделе",
                                                 "отпишусь",
                                                 "уточню",
                                                 "посмотрю",
                                                 "проверю",
                                                 "сообщу",
                                                 "напишу",
                                                 "вернусь",
                                                 "узнаю"};
  return words;
}

bool holdsPhrase(std::string_view text, const std::vector<std::string>& phrases) {
  std::string lower = platform::lowercased(text);
  size_t at = 0;
  while ((at = lower.find(kRightQuote, at)) != std::string::npos) {
    lower.replace(at, kRightQuote.size(), "'");
    ++at;
  }
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& p) { return WorkCompletion::contains(lower, p); });
}

bool isBlank(const std::optional<std::string>& text) {
  return !text || platform::trimmed(*text, platform::TrimSet::whitespacesAndNewlines).empty();
}

std::optional<WorkEvidenceClass> classOf(const Facts& facts) {
  if (!facts.evidence.evidenceClass) return std::nullopt;
  return enumFromText<WorkEvidenceClass>(*facts.evidence.evidenceClass);
}

std::string maskedCut(const privacy::Masker& masker, std::string_view text, size_t chars) {
  return std::string(platform::graphemePrefix(masker.mask(text).text, chars));
}

privacy::Masker defaultMasker() {
  return privacy::Masker({}, true, privacy::MaskDefaults::maskEmail());
}

}  // namespace

bool isReply(std::string_view text) { return holdsPhrase(text, replyWords()); }
bool defers(std::string_view text) { return holdsPhrase(text, putOffWords()); }

bool isMessage(WorkEvidenceClass c) {
  return c == WorkEvidenceClass::replySent || c == WorkEvidenceClass::laterMessage ||
         c == WorkEvidenceClass::laterMessageElsewhere;
}

Step first(const Facts& facts) {
  std::optional<WorkEvidenceClass> kind = classOf(facts);
  if (!kind) return Step::none(Reason::unknownKind);
  if (*kind == WorkEvidenceClass::personSaid) return Step::none(Reason::thePersonsOwnClose);
  const std::optional<int64_t>& at = facts.evidence.evidenceAt;
  if (*kind == WorkEvidenceClass::toolClosed) {
    if (!at) return Step::ask();
    if (!facts.lastPersonWord || *facts.lastPersonWord < *at) {
      return Step::close(store::WorkState::done);
    }
    return Step::none(Reason::olderThanTheirLastWord);
  }
  if (!at) return Step::none(Reason::timeUnknown);
  int64_t anchor = std::max(facts.task.createdAt, facts.task.touchedAt);
  if (facts.lastPersonWord && *facts.lastPersonWord > anchor) anchor = *facts.lastPersonWord;
  if (!(anchor < *at)) return Step::none(Reason::olderThanTheAnchor);
  if (!isBlank(facts.evidenceText)) {
    if (isMessage(*kind) && defers(*facts.evidenceText)) return Step::none(Reason::putOff);
    return Step::decide(request(facts, defaultMasker()));
  }
  if (*kind == WorkEvidenceClass::replySent && isReply(facts.task.title)) return Step::ask();
  return Step::none(Reason::noText);
}

llm::DecisionRequest request(const Facts& facts, const privacy::Masker& masker) {
  using llm::JSONValue;
  std::vector<JSONValue::Member> evidence = {
      {"kind", JSONValue(facts.evidence.evidenceClass.value_or(""))},
      {"from", JSONValue(enumText(facts.from))}};
  if (!isBlank(facts.evidenceText)) {
    evidence.emplace_back(
        "text", JSONValue(maskedCut(masker, *facts.evidenceText,
                                    static_cast<size_t>(WorkLimits::evidenceExcerptChars))));
  }
  std::vector<JSONValue::Member> state = {
      {"task", JSONValue(maskedCut(masker, facts.task.title, kTaskChars))},
      {"evidence", JSONValue::object(std::move(evidence))}};
  if (!isBlank(facts.asked)) {
    state.emplace_back("asked", JSONValue(maskedCut(masker, *facts.asked, kAskedChars)));
  }
  llm::DecisionRequest r;
  r.role = llm::ModelRole::workDone;
  r.state = JSONValue::object(std::move(state));
  r.questions = {
      {std::string(Key::outcome),
       llm::DecisionQuestion::choice(
           "Read the evidence against the task. Does it say what the task asked for has "
           "happened, that the task is no longer needed, that it is still to be done, or is it "
           "about something else?",
           {{std::string(Outcome::finished),
             "what the task asked for was done, delivered or received"},
            {std::string(Outcome::notNeeded),
             "the task was withdrawn, replaced, or no longer matters"},
            {std::string(Outcome::open), "the task is still to be done, or was put off"},
            {std::string(Outcome::unrelated), "the text is not about this task"}})}};
  return r;
}

Verdict after(const Facts& facts, const llm::DecisionResponse* answer) {
  std::optional<WorkEvidenceClass> kind = classOf(facts);
  if (!kind || *kind == WorkEvidenceClass::personSaid) return Verdict::none(std::nullopt);
  if (answer == nullptr) return Verdict::ask(std::nullopt);
  if (answer->invariantViolation(request(facts, defaultMasker()).questions)) {
    return Verdict::ask(std::nullopt);
  }
  const llm::DecisionAnswer* outcome = (*answer)[std::string(Key::outcome)];
  if (outcome == nullptr) return Verdict::ask(std::nullopt);
  std::optional<double> finished = outcome->probability(std::string(Outcome::finished));
  std::optional<double> notNeeded = outcome->probability(std::string(Outcome::notNeeded));
  if (!finished || !notNeeded) return Verdict::ask(std::nullopt);
  double p = std::min(1.0, *finished + *notNeeded);
  Verdict fallback = p >= WorkLimits::doneAskAt ? Verdict::ask(p) : Verdict::none(p);
  if (answer->servedBy == llm::ServedBy::adapter) return fallback;
  if (facts.hasWritableToolOrigin && *kind != WorkEvidenceClass::toolClosed) return fallback;
  if (facts.tier.ask || p < facts.tier.atOrAbove) return fallback;
  return Verdict::closeQuietly(
      *finished >= *notNeeded ? store::WorkState::done : store::WorkState::dropped, p);
}

bool demoted(const std::vector<bool>& quietCloses) {
  if (static_cast<int64_t>(quietCloses.size()) < WorkLimits::demoteMinimum) return false;
  size_t n = std::min(quietCloses.size(), static_cast<size_t>(WorkLimits::demoteWindow));
  size_t undone =
      static_cast<size_t>(std::count(quietCloses.begin(), quietCloses.begin() + n, true));
  return static_cast<double>(undone) / static_cast<double>(n) > WorkLimits::demoteUndoShare;
}

std::optional<double> promoted(const std::vector<Answer>& answers) {
  double rung =
      WorkTau::calibrate(answers, {0.95, 0.9, 0.85, 0.8}, 0.8, WorkLimits::promotePrecision);
  if (rung < 1) return rung;
  return std::nullopt;
}

Tier tier(WorkEvidenceClass evidenceClass, const std::vector<bool>& quietCloses,
          const std::vector<Answer>& answers) {
  switch (evidenceClass) {
    case WorkEvidenceClass::toolClosed:
    case WorkEvidenceClass::personSaid:
      return Tier::quiet(0);
    case WorkEvidenceClass::replySent:
    case WorkEvidenceClass::laterMessage:
      return demoted(quietCloses) ? Tier::askAlways() : Tier::quiet(WorkLimits::doneCloseAt);
    case WorkEvidenceClass::laterMessageElsewhere:
    case WorkEvidenceClass::screenArtifact: {
      std::optional<double> rung = promoted(answers);
      if (!rung || demoted(quietCloses)) return Tier::askAlways();
      return Tier::quiet(*rung);
    }
  }
  return Tier::askAlways();
}

}  // namespace tavrel::memory::WorkDoneRule
