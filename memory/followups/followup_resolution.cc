#include "memory/followups/followup_resolution.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "memory/digest/text_lines.h"
#include "memory/work/work_text.h"
#include "platform/saturating.h"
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
// The characters of a plain text (ASCII without a CR LF pair), one per byte, read like
// `Chars` without making them.
struct ByteChars {
  std::string_view bytes;
  size_t size() const { return bytes.size(); }
  std::string_view operator[](size_t i) const { return bytes.substr(i, 1); }
};

bool isPlain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) return false;
  }
  return true;
}

template <typename Characters>
size_t clauseStartIn(const Characters& chars, size_t from, size_t before) {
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
void normalizeInto(const Chars& chars, std::string& joined, std::vector<uint32_t>& offsets) {
  size_t bytes = 0;
  for (const std::string& c : chars) bytes += c.size();
  joined.resize(bytes);
  offsets.resize(chars.size() + 1);
  size_t at = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    offsets[i] = static_cast<uint32_t>(at);
    std::memcpy(joined.data() + at, chars[i].data(), chars[i].size());
    at += chars[i].size();
  }
  offsets[chars.size()] = static_cast<uint32_t>(at);
}

bool startsCharacter(const std::vector<uint32_t>& offsets, size_t byte) {
  return std::binary_search(offsets.begin(), offsets.end(), byte);
}

// The first term, in the order given, whose characters stand within the characters around
// `range`: a byte search in the NFC text, kept only where it starts and ends on character
// boundaries.
std::optional<size_t> termNear(Range range, const std::vector<std::string>& terms,
                               const std::string& joined, const std::vector<uint32_t>& offsets) {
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
  std::vector<uint32_t> offsets;
  normalizeInto(charactersOf(lower), joined, offsets);
  const std::optional<size_t> found = termNear(range, normalizedTerms(terms), joined, offsets);
  if (!found) return std::nullopt;
  return terms[*found];
}

namespace {

// A marker's phrase as characters and as their joined NFC bytes, made once.
struct PhraseChars {
  Chars chars;
  std::string joined;
};

const std::vector<PhraseChars>& markerPhrases() {
  static const std::vector<PhraseChars> phrases = [] {
    std::vector<PhraseChars> out;
    for (const Marker& marker : compiledMarkers()) {
      PhraseChars p{charactersOf(marker.phrase), {}};
      for (const std::string& c : p.chars) p.joined += c;
      out.push_back(std::move(p));
    }
    return out;
  }();
  return phrases;
}

// The runs of four bytes a text holds, hashed, one bit each: a needle with a run the text
// lacks cannot stand in it.
class ByteQuads {
 public:
  explicit ByteQuads(std::string_view text) : bits_(kWords, 0) {
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
      const size_t h = hash(text, i);
      bits_[h >> 6] |= uint64_t{1} << (h & 63);
    }
  }
  // False when `needle` cannot stand in the text.
  bool mayHold(std::string_view needle) const {
    for (size_t i = 0; i + 4 <= needle.size(); ++i) {
      const size_t h = hash(needle, i);
      if ((bits_[h >> 6] & (uint64_t{1} << (h & 63))) == 0) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kWords = 1024;  // 65,536 bits
  static size_t hash(std::string_view s, size_t i) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + i, 4);
    return static_cast<size_t>((v * 2654435761u) >> 16);
  }
  std::vector<uint64_t> bits_;
};

// The first character position at or after `from` where `phrase` stands in `chars`: a
// byte search in the joined NFC text, each find confirmed character by character, so it
// finds the first place where the characters stand.
template <typename Characters>
std::optional<size_t> findPhrase(const Characters& chars, const std::string& joined,
                                 const std::vector<uint32_t>& offsets, const PhraseChars& phrase,
                                 size_t from) {
  if (phrase.chars.empty() || from >= chars.size()) return std::nullopt;
  for (size_t at = joined.find(phrase.joined, offsets[from]); at != std::string::npos;
       at = joined.find(phrase.joined, at + 1)) {
    const auto start = std::lower_bound(offsets.begin(), offsets.end(), static_cast<uint32_t>(at));
    if (start == offsets.end() || *start != at) continue;
    const size_t i = static_cast<size_t>(start - offsets.begin());
    if (i + phrase.chars.size() > chars.size()) return std::nullopt;
    bool same = true;
    for (size_t k = 0; k < phrase.chars.size() && same; ++k)
      same = std::string_view(chars[i + k]) == phrase.chars[k];
    if (same) return i;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The hits of the markers in `chars` (the characters of `lower`, whose joined NFC bytes and
// character starts are `normalized` and `offsets`). Exact: at most one per marker, a
// fulfilling phrase only outside a not-yet clause. Otherwise every place a phrase stands as
// a word, whatever its clause: a superset of the exact hits, found without reading clauses.
template <typename Characters>
void findHits(const std::string& lower, const Characters& chars, const std::string& normalized,
              const std::vector<uint32_t>& offsets, const ByteQuads& quads, bool exact,
              std::vector<Hit>& hits) {
  const std::vector<Marker>& markers = compiledMarkers();
  const std::vector<PhraseChars>& phrases = markerPhrases();
  for (size_t m = 0; m < markers.size(); ++m) {
    const Marker& marker = markers[m];
    if (!marker.anchor.empty() &&
        (!quads.mayHold(marker.anchor) || lower.find(marker.anchor) == std::string::npos))
      continue;
    const PhraseChars& phrase = phrases[m];
    size_t from = 0;
    while (const std::optional<size_t> at = findPhrase(chars, normalized, offsets, phrase, from)) {
      const Range range{*at, *at + phrase.chars.size()};
      from = range.upper;
      if (range.lower > 0 && WorkText::isLetterOrNumber(chars[range.lower - 1])) continue;
      if (marker.endsAWord && range.upper < chars.size() &&
          WorkText::isLetterOrNumber(chars[range.upper]))
        continue;
      if (!exact) {
        hits.push_back(Hit{marker.reason, marker.phrase, range});
        continue;
      }
      if (marker.reason == Reason::fulfilled) {
        const size_t clause = clauseStartIn(
            chars, range.lower > kClauseLookBack ? range.lower - kClauseLookBack : 0, range.lower);
        std::string clauseText;
        for (size_t i = clause; i < range.upper; ++i) clauseText += chars[i];
        if (WorkCompletion::isNotYet(Range{range.lower - clause, range.upper - clause}, clauseText))
          continue;
      }
      hits.push_back(Hit{marker.reason, marker.phrase, range});
      break;
    }
  }
}

// Whether any marker's anchor stands in the text.
bool anyAnchor(const std::string& lower, const ByteQuads& quads) {
  for (const Marker& marker : compiledMarkers()) {
    if (marker.anchor.empty()) return true;
    if (quads.mayHold(marker.anchor) && lower.find(marker.anchor) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

namespace {

// A lower-cased text made ready for the marker search: its NFC bytes, where each character
// starts, and (unless it is plain) its characters.
struct PreparedText {
  std::string lower;
  ByteQuads quads;
  bool plain = true;
  Chars chars;
  std::string normalized;
  std::vector<uint32_t> offsets;

  PreparedText(std::string lowered, ByteQuads grams)
      : lower(std::move(lowered)), quads(std::move(grams)) {
    plain = isPlain(lower);
    if (plain) {
      normalized = lower;
      offsets.resize(lower.size() + 1);
      std::iota(offsets.begin(), offsets.end(), uint32_t{0});
    } else {
      chars = charactersOf(lower);
      normalizeInto(chars, normalized, offsets);
    }
  }
  std::vector<Hit> hits(bool exact) const {
    std::vector<Hit> out;
    if (plain) {
      findHits(lower, ByteChars{normalized}, normalized, offsets, quads, exact, out);
    } else {
      findHits(lower, chars, normalized, offsets, quads, exact, out);
    }
    return out;
  }
  // The marks of the exact hits; the text moves into them.
  Marks marks() {
    Marks out;
    out.hits = hits(true);
    if (!out.hits.empty()) {
      out.lower = std::move(lower);
      out.normalized = std::move(normalized);
      out.offsets = std::move(offsets);
    }
    return out;
  }
};

}  // namespace

Marks marks(std::string_view text) {
  std::string lower = platform::lowercased(text);
  ByteQuads quads(lower);
  // Without an anchor no phrase can stand in the text.
  if (!anyAnchor(lower, quads)) return Marks{};
  return PreparedText(std::move(lower), std::move(quads)).marks();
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

namespace {

constexpr size_t kKeyBytes = 4;

uint32_t keyAt(std::string_view bytes, size_t at) {
  uint32_t key = 0;
  for (size_t i = 0; i < kKeyBytes; ++i)
    key = (key << 8) | static_cast<unsigned char>(bytes[at + i]);
  return key;
}

// The character ranges within reach of a screen's phrases, merged, as [first, last).
std::vector<std::pair<size_t, size_t>> reaches(const std::vector<Hit>& hits, size_t characters) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const Hit& hit : hits) {
    ranges.emplace_back(hit.range.lower > kNearChars ? hit.range.lower - kNearChars : 0,
                        std::min(characters, hit.range.upper + kNearChars));
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

LaterScreens::LaterScreens(const std::vector<store::SnapshotRecord>& screens,
                           const std::vector<std::string>& texts)
    : screens_(screens) {
  // Every term of the texts, numbered, and the terms by their first bytes.
  std::unordered_map<uint32_t, std::vector<uint32_t>> byKey;
  std::vector<const std::string*> terms;
  for (const std::string& text : texts) {
    for (std::string& term : normalizedTerms(distinctiveTerms(text))) {
      if (term.size() < kKeyBytes) continue;  // searched on every screen instead
      const auto [it, added] = termNumbers_.emplace(std::move(term), 0);
      if (!added) continue;
      it->second = static_cast<uint32_t>(terms.size());
      terms.push_back(&it->first);
      byKey[keyAt(it->first, 0)].push_back(it->second);
    }
  }
  postings_.resize(terms.size());
  // A bit per hashed key lets most places pass without a look-up.
  std::vector<bool> maybe(size_t{1} << 16, false);
  auto bucket = [](uint32_t key) { return static_cast<size_t>((key * 2654435761u) >> 16); };
  for (const auto& [key, numbers] : byKey) maybe[bucket(key)] = true;

  marks_.reserve(screens.size());
  released_.assign(screens.size(), false);
  std::vector<uint32_t> present;
  for (size_t index = 0; index < screens.size(); ++index) {
    const store::SnapshotRecord& screen = screens[index];
    marks_.emplace_back();
    if (!screen.id) continue;
    std::string lower = platform::lowercased(screen.text);
    ByteQuads quads(lower);
    if (!anyAnchor(lower, quads)) continue;  // no hits
    PreparedText text(std::move(lower), std::move(quads));
    // Every place a phrase stands, clause unread: the exact hits are among them, so a term
    // out of their reach is out of reach of every exact hit.
    const std::vector<Hit> places = text.hits(false);
    if (places.empty()) continue;  // no hits
    present.clear();
    if (!terms.empty()) {
      const std::string_view joined = text.normalized;
      const std::vector<uint32_t>& offsets = text.offsets;
      for (const auto& [first, last] : reaches(places, offsets.size() - 1)) {
        const size_t end = offsets[last];
        for (size_t c = first; c < last; ++c) {
          const size_t at = offsets[c];
          if (at + kKeyBytes > end) break;
          const uint32_t key = keyAt(joined, at);
          if (!maybe[bucket(key)]) continue;
          const auto numbers = byKey.find(key);
          if (numbers == byKey.end()) continue;
          for (uint32_t number : numbers->second) {
            const std::string& term = *terms[number];
            if (at + term.size() <= end && joined.compare(at, term.size(), term) == 0 &&
                startsCharacter(offsets, at + term.size()))
              present.push_back(number);
          }
        }
      }
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (uint32_t number : present) postings_[number].push_back(static_cast<uint32_t>(index));
    if (present.empty()) {
      // Read again, exactly, only for a row that was not indexed.
      released_[index] = true;
    } else {
      marks_.back() = text.marks();
    }
  }
}

std::optional<Verdict> LaterScreens::resolution(const store::FollowupSweepRow& row,
                                                const std::optional<store::SnapshotRecord>& own,
                                                int64_t anchor, int64_t span) const {
  if (row.kind == store::FollowupKind::question && own && own->id &&
      hasHandwrittenAnswer(row.text, own->text)) {
    return Verdict{Reason::answered, *own->id, *own, std::nullopt, std::nullopt};
  }
  const std::vector<std::string> terms = distinctiveTerms(row.text);
  if (terms.empty()) return std::nullopt;
  const std::vector<std::string> normalized = normalizedTerms(terms);
  // The screens that hold one of the terms within reach of a phrase, in search order.
  std::vector<uint32_t> candidates;
  bool everyScreen = false;
  for (const std::string& term : normalized) {
    const auto number = termNumbers_.find(term);
    // A term too short to be indexed, or one not indexed, may stand on any screen.
    if (number == termNumbers_.end()) {
      everyScreen = true;
      break;
    }
    const std::vector<uint32_t>& screens = postings_[number->second];
    candidates.insert(candidates.end(), screens.begin(), screens.end());
  }
  if (everyScreen) {
    candidates.resize(screens_.size());
    std::iota(candidates.begin(), candidates.end(), 0u);
  } else {
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  for (uint32_t index : candidates) {
    const store::SnapshotRecord& later = screens_[index];
    if (!later.id || later.capturedAt <= anchor ||
        platform::saturatingSub(later.capturedAt, anchor) > span)
      continue;
    Marks reread;
    if (released_[index]) reread = marks(later.text);
    const Marks& found = released_[index] ? reread : marks_[index];
    for (const Hit& hit : found.hits) {
      if (const std::optional<size_t> term =
              termNear(hit.range, normalized, found.normalized, found.offsets)) {
        return Verdict{hit.reason, *later.id, later, hit.phrase, terms[*term]};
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
