#include "flow/next_step/next_step_turn.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "flow/next_step/line_text.h"
#include "flow/next_step/next_step_documents.h"
#include "flow/next_step/task_judge.h"
#include "platform/icu_regex.h"
#include "platform/text.h"

namespace tavrel::flow::FlowTurnNext {

namespace {

using llm::JSONValue;
using platform::Regex;

const Regex& leadingMarkers() {
  static const std::shared_ptr<const Regex> re =
      Regex::compile("^(?:[\u23FA\u276F\u23BF\u273B\u203B\u2022\\-\\*>#]+\\s*)+");
  return *re;
}

// `text` with every match of `re` removed.
std::string withoutMatches(const Regex& re, std::string_view text) {
  icu::UnicodeString subject = platform::toUTF16(text);
  std::vector<platform::RegexMatch> matches = re.findAll(subject);
  if (matches.empty()) return std::string(text);
  icu::UnicodeString out;
  int32_t from = 0;
  for (const platform::RegexMatch& m : matches) {
    out.append(subject, from, m.range().location - from);
    from = m.range().end();
  }
  out.append(subject, from, subject.length() - from);
  return platform::toUTF8(out);
}

std::string trimmedAll(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
}

bool isMark(std::string_view character) {
  return character == "." || character == "!" || character == "?";
}

// The message's lines, cleaned, without those that become empty.
std::vector<std::string> cleanedLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view piece : lineBreakPieces(text, false)) {
    std::string line = cleaned(piece);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The last `count` characters of `text`.
std::string_view lastCharacters(std::string_view text, size_t count) {
  std::vector<std::string_view> characters = platform::graphemes(text);
  if (characters.size() <= count) return text;
  size_t from = static_cast<size_t>(characters[characters.size() - count].data() - text.data());
  return text.substr(from);
}

const std::vector<std::shared_ptr<const Regex>>& handoverPhrases() {
  static const std::vector<std::shared_ptr<const Regex>> phrases = [] {
    constexpr std::array<std::string_view, 29> words = {
        "правь",           "поправь",         "поправьте",  "допиши",
        "допишите",        "посмотри",        "посмотрите", "проверь",
        "проверьте",       "открой",          "откройте",   "заполни",
        "заполните",       "прочитай",        "прочти",     "глянь",
        "как закончишь",   "когда закончишь", "edit",       "review",
        "check",           "fill in",         "fill out",   "have a look",
        "take a look",     "read it",         "open it",    "when you are done",
        "when you're done"};
    std::vector<std::shared_ptr<const Regex>> out;
    for (std::string_view word : words) {
      out.push_back(Regex::compile("(?<![\\p{L}])\\Q" + std::string(word) + "\\E"));
    }
    return out;
  }();
  return phrases;
}

std::string_view optionText(FlowNextAct act) {
  switch (act) {
    case FlowNextAct::replyToAgent:
      return "The agent stopped because it needs something from this person: its final message "
             "asks a question, asks them to choose, asks for permission, or waits for an "
             "instruction. The next thing the person does is answer the agent in its window.";
    case FlowNextAct::goToDocument:
      return "The agent's final message hands the person something to do somewhere else: a "
             "document, page or file it wrote or named, which the person said they would edit, "
             "fill or check, or which the agent asks them to edit, review or check. The next "
             "thing the person does is open that document, not the agent's window.";
    case FlowNextAct::nothingYet:
      return "The agent finished and asks nothing: the message is a report, a summary or a "
             "status. The person will look when they choose; nothing is waiting on them right "
             "now.";
    case FlowNextAct::planned:
      return "Not applicable.";
  }
  return "";
}

}  // namespace

std::vector<std::string> Input::documents() const { return FlowDocuments::find(report); }

std::string cleaned(std::string_view text) {
  std::string t = trimmedAll(text);
  icu::UnicodeString subject = platform::toUTF16(t);
  if (std::optional<platform::RegexMatch> m = leadingMarkers().findFirst(subject)) {
    if (m->range().location == 0 && m->range().length > 0) {
      t = platform::toUTF8(subject.tempSubString(m->range().end()));
    }
  }
  std::string noBold;
  for (size_t i = 0; i < t.size();) {
    if (t.compare(i, 2, "**") == 0) {
      i += 2;
    } else {
      noBold += t[i++];
    }
  }
  std::string collapsed;
  bool inSpace = false;
  size_t offset = 0;
  while (offset < noBold.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(noBold, offset);
    if (platform::isWhiteSpace(c)) {
      if (!inSpace) collapsed += ' ';
      inSpace = true;
    } else {
      collapsed.append(noBold, start, offset - start);
      inSpace = false;
    }
  }
  return trimmedAll(collapsed);
}

std::string firstLine(std::string_view text) {
  std::vector<std::string_view> lines = lineBreakPieces(text, false);
  return cleaned(lines.empty() ? text : lines.front());
}

std::string firstSentence(std::string_view text) {
  std::string t = trimmedAll(text);
  std::vector<std::string_view> characters = platform::graphemes(t);
  for (size_t i = 0; i < characters.size(); ++i) {
    if (!isMark(characters[i])) continue;
    bool last = i + 1 == characters.size();
    if (last || platform::isWhiteSpace(platform::firstCodePoint(characters[i + 1]))) {
      if (i >= 12) return std::string(t.substr(0, characters[i].data() - t.data()));
      return t;
    }
    return t;
  }
  return t;
}

std::string lastSentence(std::string_view text) {
  size_t mark = 0;
  size_t offset = 0;
  bool afterMark = false;
  while (offset < text.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(text, offset);
    if (afterMark && platform::isWhiteSpace(c)) mark = start;
    afterMark = c == U'.' || c == U'!' || c == U'?';
  }
  std::string_view tail = trimBlanksAndTabs(text.substr(mark));
  if (platform::graphemeCount(tail) > 7) return std::string(tail);
  return std::string(text);
}

bool isFirstPerson(std::string_view text) {
  constexpr std::array<std::string_view, 9> markers = {
      "я ", "мы ", "сам ", "сама ", "i'll ", "i will ", "i ", "let me ", "i'm going to "};
  std::string lower = " " + platform::lowercased(text) + " ";
  for (std::string_view marker : markers) {
    if (lower.find(" " + std::string(marker)) != std::string::npos) return true;
  }
  static const std::shared_ptr<const Regex> future = Regex::compile(
      "(?<![\\p{L}])(попра|допи|посмотр|сдела|проверь|провер|напиш|дораб|заполн|прочит|"
      "разбер|переде|добав)[\\p{L}]*[юу](?![\\p{L}])");
  return future->search(text);
}

std::optional<std::string> lastQuestion(std::string_view report) {
  std::vector<std::string> lines = cleanedLines(report);
  for (size_t seen = 0; seen < 3 && seen < lines.size(); ++seen) {
    const std::string& line = lines[lines.size() - 1 - seen];
    if (endsWith(line, "?") && !startsWith(line, "\u00AB") && !startsWith(line, "\"") &&
        !startsWith(line, ">")) {
      return lastSentence(line);
    }
  }
  return std::nullopt;
}

bool askedSomething(std::string_view text) { return lastQuestion(text).has_value(); }

std::optional<std::string> lastLine(std::string_view report) {
  std::vector<std::string> lines = cleanedLines(report);
  if (lines.empty()) return std::nullopt;
  size_t length = platform::graphemeCount(lines.back());
  if (length < 8 || length > 160) return std::nullopt;
  return lastSentence(lines.back());
}

std::optional<std::string> handover(std::string_view report) {
  std::vector<std::string> lines = cleanedLines(report);
  for (size_t seen = 0; seen < 6 && seen < lines.size(); ++seen) {
    const std::string& line = lines[lines.size() - 1 - seen];
    icu::UnicodeString lower = platform::toUTF16(platform::lowercased(line));
    for (const auto& phrase : handoverPhrases()) {
      if (phrase->search(lower)) return firstSentence(line);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ownPromise(const Input& input) {
  for (const std::string& part : input.notAddressed) {
    std::string c = cleaned(part);
    if (platform::graphemeCount(c) > 7 && isFirstPerson(c)) return firstSentence(c);
  }
  return std::nullopt;
}

std::optional<std::string> sentence(std::string_view name, std::string_view report) {
  static const std::shared_ptr<const Regex> trailing = Regex::compile("\\s*[:(]\\s*\\)?\\s*$");
  static const std::shared_ptr<const Regex> emptyPair = Regex::compile("\\(\\s*\\)");
  for (std::string_view line : lineBreakPieces(report, false)) {
    if (line.find(name) == std::string_view::npos) continue;
    std::string c = withoutMatches(*emptyPair, withoutMatches(*trailing, cleaned(line)));
    std::u32string points = platform::codePoints(c);
    auto trims = [](char32_t p) {
      return p == U' ' || p == U':' || p == U'\u2014' || p == U'-' || p == U'\u00B7';
    };
    size_t begin = 0;
    size_t end = points.size();
    while (begin < end && trims(points[begin])) ++begin;
    while (end > begin && trims(points[end - 1])) --end;
    if (begin == end) return std::nullopt;
    icu::UnicodeString kept;
    for (size_t i = begin; i < end; ++i) kept.append(static_cast<UChar32>(points[i]));
    return firstSentence(platform::toUTF8(kept));
  }
  return std::nullopt;
}

std::vector<FlowNextAct> candidates(const Input& input) {
  std::vector<FlowNextAct> acts;
  if (!input.report.empty()) acts.push_back(FlowNextAct::replyToAgent);
  if (!input.documents().empty()) acts.push_back(FlowNextAct::goToDocument);
  acts.push_back(FlowNextAct::nothingYet);
  return acts;
}

FlowNextAct rulesAct(const Input& input) {
  if (lastQuestion(input.report)) return FlowNextAct::replyToAgent;
  if (input.documents().empty()) return FlowNextAct::nothingYet;
  if (ownPromise(input) || handover(input.report)) return FlowNextAct::goToDocument;
  return FlowNextAct::nothingYet;
}

Resolution resolve(const Input& input) {
  return resolution(rulesAct(input), input, "rules", std::nullopt, std::nullopt);
}

const JSONValue& instructions() {
  static const JSONValue value = JSONValue::object({
      {"question",
       JSONValue("The agent's turn ended. Which of these is the one thing this person does "
                 "next?")},
      {"rules",
       JSONValue(JSONValue::Array{
           JSONValue("Judge from the final message and the request alone; the person is not "
                     "watching."),
           JSONValue("A final message that ends with a question, offers options to pick, or "
                     "asks permission is reply_to_agent, even when it also names a document."),
           JSONValue("go_to_document needs two things: a document, page or link in the final "
                     "message, and a reason the person goes there now \u2014 the request or "
                     "not_addressed shows the person said they would edit, fill or check it "
                     "themselves, or the message asks them to edit, review or check it."),
           JSONValue("A message that only reports what was done, with no ask and no hand-over, "
                     "is nothing_yet."),
           JSONValue("When in doubt between go_to_document and nothing_yet, choose nothing_yet: "
                     "a row that sends somebody to a document for no reason costs more than a "
                     "missed one."),
       })},
  });
  return value;
}

JSONValue state(const Input& input) {
  std::string finalMessage = input.report;
  if (platform::graphemeCount(input.report) > Limits::reportTail) {
    finalMessage = "[\u2026]\n" + std::string(lastCharacters(input.report, Limits::reportTail));
  }
  JSONValue::Array notAddressed;
  for (size_t i = 0; i < input.notAddressed.size() && i < 6; ++i) {
    notAddressed.emplace_back(
        std::string(platform::graphemePrefix(input.notAddressed[i], Limits::line)));
  }
  JSONValue::Array documents;
  for (std::string& d : input.documents()) documents.emplace_back(std::move(d));
  return JSONValue::object({
      {"what_this_is",
       JSONValue("An agent's turn just ended on this person's Mac. Below: the person's request "
                 "that began the turn, the agent's final message, the parts of the request the "
                 "message did not address, and the documents the message names.")},
      {"agent", JSONValue(input.agent)},
      {"request", JSONValue(std::string(platform::graphemePrefix(input.request, Limits::request)))},
      {"final_message", JSONValue(std::move(finalMessage))},
      {"not_addressed", JSONValue(std::move(notAddressed))},
      {"documents", JSONValue(std::move(documents))},
      {"ends_with_a_question", JSONValue(askedSomething(input.report))},
  });
}

std::optional<llm::DecisionRequest> request(const Input& input,
                                            std::optional<std::string> modelPin) {
  std::vector<FlowNextAct> acts = candidates(input);
  if (acts.size() < 2) return std::nullopt;
  std::vector<llm::DecisionOption> options;
  for (FlowNextAct act : acts) {
    options.push_back({std::string(enumText(act)), std::string(optionText(act))});
  }
  llm::DecisionRequest out;
  out.role = llm::ModelRole::nextStep;
  out.state = state(input);
  out.questions.emplace_back(std::string(key),
                             llm::DecisionQuestion::makeChoice(instructions(), std::move(options)));
  out.modelPin = std::move(modelPin);
  return out;
}

Resolution decode(const llm::DecisionResponse& response, const Input& input, double threshold) {
  FlowNextAct rules = rulesAct(input);
  std::string source(llm::rawValue(response.servedBy));
  const llm::DecisionAnswer* answer = response[std::string(key)];
  if (answer == nullptr) return resolution(rules, input, "rules", std::nullopt, std::nullopt);
  std::optional<double> answerConfidence = answer->confidence();
  if (std::optional<std::string> best = FlowTaskQueueJudge::mostProbable(answer, threshold)) {
    std::optional<FlowNextAct> act = enumFromText<FlowNextAct>(*best);
    std::vector<FlowNextAct> acts = candidates(input);
    if (act && std::find(acts.begin(), acts.end(), *act) != acts.end()) {
      return resolution(*act, input, std::move(source), answerConfidence, act);
    }
  }
  std::optional<FlowNextAct> proposed;
  if (std::optional<std::string> choice = answer->choice()) {
    proposed = enumFromText<FlowNextAct>(*choice);
  }
  return resolution(rules, input, "rules", answerConfidence, proposed);
}

Resolution resolution(FlowNextAct act, const Input& input, std::string source,
                      std::optional<double> confidence, std::optional<FlowNextAct> proposed) {
  Resolution out;
  out.source = std::move(source);
  out.confidence = confidence;
  out.proposed = proposed;
  switch (act) {
    case FlowNextAct::nothingYet:
    case FlowNextAct::planned:
      out.act = FlowNextAct::nothingYet;
      out.why = input.agent + " finished \u00B7 nothing asked of you.";
      return out;
    case FlowNextAct::replyToAgent: {
      out.act = FlowNextAct::replyToAgent;
      std::optional<std::string> question = lastQuestion(input.report);
      std::optional<std::string> q = question ? question : lastLine(input.report);
      if (q) {
        out.title = cap(*q, Limits::title);
        out.why = input.agent + (question ? " asked: \u00AB" : ": \u00AB") + cap(*q, Limits::why) +
                  "\u00BB";
      } else {
        out.title = "Answer " + input.agent + ": " + cap(firstLine(input.request), 68);
        out.why = input.agent + " stopped and is waiting on you.";
      }
      return out;
    }
    case FlowNextAct::goToDocument: {
      out.act = FlowNextAct::goToDocument;
      std::vector<std::string> documents = input.documents();
      std::string d = documents.empty() ? std::string() : documents.front();
      std::optional<std::string> n = sentence(d, input.report);
      if (std::optional<std::string> promise = ownPromise(input)) {
        out.title = cap(*promise, Limits::title);
      } else if (n && !n->empty()) {
        out.title = cap(*n, Limits::title);
      } else {
        out.title = "Open " + FlowDocuments::shortForm(d);
      }
      std::optional<std::string> h = handover(input.report);
      if (!h) h = n;
      out.why = h ? input.agent + ": \u00AB" + cap(*h, Limits::why) + "\u00BB"
                  : input.agent + " named it and finished.";
      out.app = FlowDocuments::app(d);
      out.url = d;
      return out;
    }
  }
  return out;
}

}  // namespace tavrel::flow::FlowTurnNext
