#include "memory/followups/followup_resolution.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "memory/digest/text_lines.h"
#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::FollowupResolution {

namespace {

using Chars = std::vector<std::string>;

constexpr std::array<std::string_view, 4> kReasonWires = {"retracted", "superseded", "answered",
                                                          "fulfilled"};

constexpr std::array<std::string_view, 15> kRetracted = {
    "already accepted",  "already been accepted", "accessdenied",
    "access denied",     "no action required",    "already done",
    "already completed", "already submitted",     "already applied",
    "уже принят",        "уже приняли",           "уже приняла",
    "уже сделано",       "уже отправлено",        "не требуется"};
constexpr std::array<std::string_view, 13> kSuperseded = {"never mind",
                                                          "nevermind",
                                                          "no longer needed",
                                                          "no longer necessary",
                                                          "not needed anymore",
                                                          "no need anymore",
                                                          "забей",
                                                          "не надо",
                                                          "неважно",
                                                          "отменяется",
                                                          "передумал",
                                                          "передумала",
                                                          "уже не нужно"};
constexpr std::array<std::string_view, 15> kFulfilled = {"she already accepted",
                                                         "he already accepted",
                                                         "they already accepted",
                                                         "already handled",
                                                         "already taken care of",
                                                         "got it",
                                                         "received",
                                                         "уже включил",
                                                         "уже включила",
                                                         "уже принята",
                                                         "итак принята",
                                                         "уже сделал",
                                                         "уже сделала",
                                                         "получила",
                                                         "получил"};
constexpr std::array<std::string_view, 6> kEndingAWord = {
    "got it", "received", "получила", "получил", "no need anymore", "уже не нужно"};

constexpr std::string_view kWritingHand = "\u270D\uFE0F";
constexpr std::string_view kPlaceholderPunctuation = "()[]{}.,!?";
constexpr size_t kMinQuestionWord = 3;
constexpr size_t kMinTerm = 4;
// How far back the clause of a fulfilling phrase is looked for (past the longest sentence).
constexpr size_t kClauseLookBack = 200;

Chars charactersOf(std::string_view text) { return WorkText::characters(text).chars; }

bool isDash(std::string_view c) { return c == "\u2014" || c == "\u2013" || c == "-"; }

// Where the clause around `before` starts, reading the characters from `from` on.
size_t clauseStartIn(const Chars& chars, size_t from, size_t before) {
  // A sentence starts at most 160 characters back, so the characters from `from` on (set
  // far enough back by the caller) decide it as the whole text would.
  std::string window;
  for (size_t i = from; i < std::min(before + 2, chars.size()); ++i) window += chars[i];
  size_t start = from + WorkCompletion::sentenceStart(before - from, window);
  const size_t end = std::min(before, chars.size());
  for (size_t i = start; i < end; ++i) {
    if (!isDash(chars[i]) || i == 0 || i + 1 >= chars.size()) continue;
    if (WorkText::isWhitespace(chars[i - 1]) && WorkText::isWhitespace(chars[i + 1])) start = i + 1;
  }
  return start;
}

// The first position at or after `from` where `needle` stands in `hay`, character by character.
std::optional<size_t> findChars(const Chars& hay, const Chars& needle, size_t from, size_t to) {
  if (needle.empty() || to < needle.size()) return std::nullopt;
  for (size_t i = from; i + needle.size() <= to; ++i) {
    if (hay[i] != needle[0]) continue;
    if (std::equal(needle.begin() + 1, needle.end(),
                   hay.begin() + static_cast<std::ptrdiff_t>(i) + 1))
      return i;
  }
  return std::nullopt;
}

// The letter-and-number words of a lower-cased text, at least `minChars` characters long.
std::vector<std::string> wordsOfAtLeast(std::string_view text, size_t minChars) {
  const Chars chars = charactersOf(platform::lowercased(text));
  std::vector<std::string> out;
  std::string word;
  size_t length = 0;
  auto flush = [&] {
    if (length >= minChars) out.push_back(word);
    word.clear();
    length = 0;
  };
  for (const std::string& c : chars) {
    if (WorkText::isLetterOrNumber(c)) {
      word += c;
      ++length;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

// The NFC bytes of a text's characters and where each character starts.
void normalizeInto(const Chars& chars, std::string& joined, std::vector<size_t>& offsets) {
  joined.clear();
  offsets.clear();
  offsets.reserve(chars.size() + 1);
  for (const std::string& c : chars) {
    offsets.push_back(joined.size());
    joined += c;
  }
  offsets.push_back(joined.size());
}

bool startsCharacter(const std::vector<size_t>& offsets, size_t byte) {
  return std::binary_search(offsets.begin(), offsets.end(), byte);
}

// The first term, in the order given, whose characters stand within the characters around
// `range`: a byte search in the NFC text, kept only where it starts and ends on character
// boundaries.
std::optional<size_t> termNear(Range range, const std::vector<std::string>& terms,
                               const std::string& joined, const std::vector<size_t>& offsets) {
  if (offsets.empty()) return std::nullopt;
  const size_t characters = offsets.size() - 1;
  const size_t from = offsets[range.lower > kNearChars ? range.lower - kNearChars : 0];
  const size_t to = offsets[std::min(characters, range.upper + kNearChars)];
  const std::string_view window = std::string_view(joined).substr(from, to - from);
  for (size_t t = 0; t < terms.size(); ++t) {
    const std::string& term = terms[t];
    if (term.empty()) continue;
    for (size_t at = window.find(term); at != std::string_view::npos;
         at = window.find(term, at + 1)) {
      if (startsCharacter(offsets, from + at) && startsCharacter(offsets, from + at + term.size()))
        return t;
    }
  }
  return std::nullopt;
}

// Each term's characters in NFC, joined.
std::vector<std::string> normalizedTerms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const std::string& term : terms) {
    std::string joined;
    for (const std::string& c : charactersOf(term)) joined += c;
    out.push_back(std::move(joined));
  }
  return out;
}

template <size_t N>
void addMarkers(std::vector<Marker>& out, Reason reason,
                const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases) {
    const bool ends =
        std::find(kEndingAWord.begin(), kEndingAWord.end(), phrase) != kEndingAWord.end();
    out.push_back(Marker{reason, std::string(phrase), anchor(phrase), ends});
  }
}

}  // namespace

std::string_view rawValue(Reason reason) { return kReasonWires[static_cast<size_t>(reason)]; }

std::optional<Reason> reasonFromRawValue(std::string_view wire) {
  for (size_t i = 0; i < kReasonWires.size(); ++i) {
    if (kReasonWires[i] == wire) return static_cast<Reason>(i);
  }
  return std::nullopt;
}

const std::vector<Marker>& compiledMarkers() {
  static const std::vector<Marker> markers = [] {
    std::vector<Marker> out;
    addMarkers(out, Reason::retracted, kRetracted);
    addMarkers(out, Reason::superseded, kSuperseded);
    addMarkers(out, Reason::fulfilled, kFulfilled);
    return out;
  }();
  return markers;
}

const std::unordered_set<std::string_view>& noAnswerPlaceholders() {
  static const std::unordered_set<std::string_view> set = {
      "без ответа", "нет ответа", "no answer",       "unanswered",    "not answered",
      "tbd",        "n/a",        "открытый вопрос", "open question", "pending"};
  return set;
}

const std::unordered_set<std::string_view>& stopWords() {
  static const std::unordered_set<std::string_view> set = {
      "a",    "an",     "the",      "to",       "of",   "in",   "on", "at",   "by",
      "for",  "with",   "from",     "and",      "or",   "but",  "so", "if",   "then",
      "than", "as",     "is",       "are",      "was",  "were", "be", "been", "this",
      "that", "these",  "those",    "please",   "your", "you",  "it", "its",  "within",
      "days", "action", "required", "continue", "using"};
  return set;
}

std::unordered_set<std::string> questionWords(std::string_view text) {
  const std::vector<std::string> words = wordsOfAtLeast(text, kMinQuestionWord);
  return std::unordered_set<std::string>(words.begin(), words.end());
}

bool questionMatches(std::string_view a, std::string_view b) {
  const auto wa = questionWords(a);
  const auto wb = questionWords(b);
  if (wa.empty() || wb.empty()) return false;
  size_t shared = 0;
  for (const std::string& w : wa) shared += wb.count(w);
  return shared >= std::max<size_t>(2, std::min(wa.size(), wb.size()) / 2);
}

std::string normalizePlaceholder(std::string_view answer) {
  std::string kept;
  for (char c : answer) {
    if (kPlaceholderPunctuation.find(c) == std::string_view::npos) kept += c;
  }
  return platform::lowercased(platform::trimmed(kept, platform::TrimSet::whitespaces));
}

std::vector<std::string> distinctiveTerms(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& word : wordsOfAtLeast(text, kMinTerm)) {
    if (stopWords().count(word) == 0) out.push_back(std::move(word));
  }
  return out;
}

bool hasHandwrittenAnswer(std::string_view question, std::string_view screenText) {
  size_t start = 0;
  size_t at = 0;
  auto tryLine = [&](std::string_view line) {
    if (line.find(kWritingHand) == std::string_view::npos) return false;
    size_t dash = std::string_view::npos;
    size_t dashBytes = 0;
    for (std::string_view d :
         {std::string_view("\u2014"), std::string_view("\u2013"), std::string_view("-")}) {
      const size_t found = line.find(d);
      if (found < dash) {
        dash = found;
        dashBytes = d.size();
      }
    }
    if (dash == std::string_view::npos) return false;
    const std::string answer =
        platform::trimmed(line.substr(dash + dashBytes), platform::TrimSet::whitespaces);
    return questionMatches(question, line.substr(0, dash)) && !answer.empty() &&
           noAnswerPlaceholders().count(normalizePlaceholder(answer)) == 0;
  };
  while (at < screenText.size()) {
    const size_t here = at;
    const char32_t c = platform::nextCodePoint(screenText, at);
    if (isLineBreakCharacter(c)) {
      if (tryLine(screenText.substr(start, here - start))) return true;
      start = at;
    }
  }
  return tryLine(screenText.substr(start));
}

std::string anchor(std::string_view phrase) {
  std::string best;
  std::string run;
  auto endRun = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (std::string_view c : platform::graphemes(phrase)) {
    if (c == "k" || platform::nfd(c) != c) {
      endRun();
    } else {
      run.append(c);
    }
  }
  endRun();
  return best;
}

size_t clauseStart(size_t before, std::string_view text) {
  return clauseStartIn(charactersOf(text), 0, before);
}

std::optional<std::string> nearbyTerm(Range range, const std::vector<std::string>& terms,
                                      std::string_view lower) {
  std::string joined;
  std::vector<size_t> offsets;
  normalizeInto(charactersOf(lower), joined, offsets);
  const std::optional<size_t> found = termNear(range, normalizedTerms(terms), joined, offsets);
  if (!found) return std::nullopt;
  return terms[*found];
}

Marks marks(std::string_view text) {
  const std::string lower = platform::lowercased(text);
  Marks out;
  Chars chars;
  bool charsReady = false;
  for (const Marker& marker : compiledMarkers()) {
    if (!marker.anchor.empty() && lower.find(marker.anchor) == std::string::npos) continue;
    if (!charsReady) {
      chars = charactersOf(lower);
      charsReady = true;
    }
    const Chars phrase = charactersOf(marker.phrase);
    size_t from = 0;
    while (const std::optional<size_t> at = findChars(chars, phrase, from, chars.size())) {
      const Range range{*at, *at + phrase.size()};
      from = range.upper;
      if (range.lower > 0 && WorkText::isLetterOrNumber(chars[range.lower - 1])) continue;
      if (marker.endsAWord && range.upper < chars.size() &&
          WorkText::isLetterOrNumber(chars[range.upper]))
        continue;
      if (marker.reason == Reason::fulfilled) {
        const size_t clause = clauseStartIn(
            chars, range.lower > kClauseLookBack ? range.lower - kClauseLookBack : 0, range.lower);
        std::string clauseText;
        for (size_t i = clause; i < range.upper; ++i) clauseText += chars[i];
        if (WorkCompletion::isNotYet(Range{range.lower - clause, range.upper - clause}, clauseText))
          continue;
      }
      out.hits.push_back(Hit{marker.reason, marker.phrase, range});
      break;
    }
  }
  if (!out.hits.empty()) {
    out.lower = lower;
    normalizeInto(chars, out.normalized, out.offsets);
  }
  return out;
}

std::optional<Verdict> resolutionOver(
    const store::FollowupSweepRow& row, const std::optional<store::SnapshotRecord>& ownSnapshot,
    const std::vector<const store::SnapshotRecord*>& laterSnapshots, Cache& cache) {
  if (row.kind == store::FollowupKind::question && ownSnapshot && ownSnapshot->id &&
      hasHandwrittenAnswer(row.text, ownSnapshot->text)) {
    return Verdict{Reason::answered, *ownSnapshot->id, *ownSnapshot, std::nullopt, std::nullopt};
  }
  if (laterSnapshots.empty()) return std::nullopt;
  const std::vector<std::string> terms = distinctiveTerms(row.text);
  if (terms.empty()) return std::nullopt;
  const std::vector<std::string> normalized = normalizedTerms(terms);
  for (const store::SnapshotRecord* later : laterSnapshots) {
    if (!later->id) continue;
    auto entry = cache.find(*later->id);
    if (entry == cache.end()) entry = cache.emplace(*later->id, marks(later->text)).first;
    const Marks& found = entry->second;
    for (const Hit& hit : found.hits) {
      if (const std::optional<size_t> term =
              termNear(hit.range, normalized, found.normalized, found.offsets)) {
        return Verdict{hit.reason, *later->id, *later, hit.phrase, terms[*term]};
      }
    }
  }
  return std::nullopt;
}

std::optional<Verdict> resolution(const store::FollowupSweepRow& row,
                                  const std::optional<store::SnapshotRecord>& ownSnapshot,
                                  const std::vector<store::SnapshotRecord>& laterSnapshots,
                                  Cache& cache) {
  std::vector<const store::SnapshotRecord*> later;
  later.reserve(laterSnapshots.size());
  for (const store::SnapshotRecord& s : laterSnapshots) later.push_back(&s);
  return resolutionOver(row, ownSnapshot, later, cache);
}

bool isOwnThread(const Verdict& verdict, const std::optional<store::SnapshotRecord>& own) {
  if (!own || own->appBundleID != verdict.closing.appBundleID) return false;
  if (own->url && verdict.closing.url) return *own->url == *verdict.closing.url;
  return own->windowTitle && verdict.closing.windowTitle &&
         *own->windowTitle == *verdict.closing.windowTitle;
}

std::string why(const Verdict& verdict, bool ownThread) {
  const std::string place = ownThread ? "in the same thread" : "in another window";
  if (verdict.marker && verdict.term) {
    const std::string_view first = platform::graphemePrefix(*verdict.marker, 1);
    std::string capitalised;
    icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<int32_t>(first.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(capitalised);
    capitalised += verdict.marker->substr(first.size());
    return "\"" + capitalised + "\" is " + place + ", next to \"" + *verdict.term + "\".";
  }
  return "A handwritten answer is " + place + ", beside the question.";
}

store::WorkEvidenceDraft evidence(const Verdict& verdict, int64_t workItemID,
                                  const std::optional<store::SnapshotRecord>& own, int64_t now) {
  const bool ownThread = isOwnThread(verdict, own);
  store::WorkEvidenceDraft draft;
  draft.workItemID = workItemID;
  draft.evidenceClass = ownThread ? store::WorkEvidenceClass::laterMessage
                                  : store::WorkEvidenceClass::laterMessageElsewhere;
  draft.evidenceRef = std::string(store::resolutionEvidencePrefix) +
                      std::string(rawValue(verdict.reason)) + ":" +
                      std::to_string(verdict.evidenceSnapshotID);
  draft.evidenceAt = verdict.closing.capturedAt;
  draft.snapshotID = verdict.evidenceSnapshotID;
  draft.rule = std::string(rawValue(verdict.reason));
  draft.why = why(verdict, ownThread);
  draft.at = now;
  return draft;
}

}  // namespace tavrel::memory::FollowupResolution
