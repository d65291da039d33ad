#include "store/snapshots/fts_russian.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "store/snapshots/fts_query.h"

namespace tavrel::store::FTSRussian {
namespace {

struct Ending {
  std::u32string letters;
  bool afterAYa = false;
};

std::vector<Ending> endings(std::u32string_view text, bool afterAYa) {
  std::vector<Ending> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t space = text.find(U' ', start);
    std::u32string_view piece = text.substr(
        start, space == std::u32string_view::npos ? std::u32string_view::npos : space - start);
    if (!piece.empty()) out.push_back({std::u32string(piece), afterAYa});
    if (space == std::u32string_view::npos) break;
    start = space + 1;
  }
  return out;
}

std::vector<Ending> joinedFtsRussian(std::vector<Ending> a, const std::vector<Ending>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lists of the Snowball Russian algorithm, in its order. Built once, read-only after.
struct Lists {
  std::vector<Ending> perfectiveGerund = joinedFtsRussian(
      endings(U"в вши вшись", true), endings(U"ив ивши ившись ыв ывши ывшись", false));
  std::vector<Ending> reflexive = endings(U"ся сь", false);
  std::vector<Ending> adjective = endings(
      U"ее ие ые ое ими ыми ей ий ый ой ем им ым ом его ого ему ому их ых ую юю ая яя ою ею",
      false);
  std::vector<Ending> participle =
      joinedFtsRussian(endings(U"ем нн вш ющ щ", true), endings(U"ивш ывш ующ", false));
  std::vector<Ending> verb = joinedFtsRussian(
      endings(U"ла на ете йте ли й л ем н ло но ет ют ны ть ешь нно", true),
      endings(U"ила ыла ена ейте уйте ите или ыли ей уй ил ыл им ым ен ило ыло ено ят ует уют ит "
              U"ыт ены ить ыть ишь ую ю",
              false));
  std::vector<Ending> noun = endings(
      U"а ев ов ие ье е иями ями ами еи ии и ией ей ой ий й иям ям ием ем ам ом о у ах иях ях ы "
      U"ь ию ью ю ия ья я",
      false);
  std::vector<Ending> derivational = endings(U"ост ость", false);
  std::vector<Ending> superlative = endings(U"ейш ейше", false);
  std::vector<Ending> i = endings(U"и", false);
};

const Lists& lists() {
  static const Lists kLists;
  return kLists;
}

bool isVowel(char32_t c) {
  static constexpr std::u32string_view kVowels = U"аеиоуыэюя";
  return kVowels.find(c) != std::u32string_view::npos;
}

struct Regions {
  size_t rv;
  size_t r2;
};

Regions regions(const std::u32string& w) {
  size_t n = w.size();
  size_t i = 0;
  while (i < n && !isVowel(w[i])) ++i;
  size_t rv = i < n ? i + 1 : n;
  // R1: after the first non-vowel that follows a vowel.
  size_t j = rv;
  while (j < n && isVowel(w[j])) ++j;
  size_t r1 = j < n ? j + 1 : n;
  size_t k = r1;
  while (k < n && !isVowel(w[k])) ++k;
  while (k < n && isVowel(w[k])) ++k;
  size_t r2 = k < n ? k + 1 : n;
  return {rv, r2};
}

bool endsWith(const std::u32string& w, const std::u32string& e) {
  return w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0;
}

// Removes the longest ending of `list` that ends the word and begins at or after `after`.
// An ending that needs а or я before it removes nothing when the letter is missing, and no
// shorter ending is tried then.
bool remove(const std::vector<Ending>& list, std::u32string& w, size_t after) {
  const Ending* best = nullptr;
  for (const Ending& e : list) {
    if (!endsWith(w, e.letters)) continue;
    if (w.size() - e.letters.size() < after) continue;
    if (best == nullptr || e.letters.size() > best->letters.size()) best = &e;
  }
  if (best == nullptr) return false;
  size_t start = w.size() - best->letters.size();
  if (best->afterAYa) {
    if (start == 0 || (w[start - 1] != U'а' && w[start - 1] != U'я')) return false;
  }
  w.erase(start);
  return true;
}

bool undoubleN(std::u32string& w, size_t rv) {
  size_t n = w.size();
  if (n < 2 || w[n - 1] != U'н' || w[n - 2] != U'н' || n - 1 < rv) return false;
  w.pop_back();
  return true;
}

std::u32string toUTF32(std::string_view s) {
  std::u32string out;
  int32_t i = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

std::string toUTF8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    uint8_t buf[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

std::vector<std::u32string> yoSpellings(const std::u32string& text, size_t from) {
  std::vector<std::u32string> out;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == U'е') {
      std::u32string copy = text;
      copy[i] = U'ё';
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace

std::u32string stem(const std::u32string& word) {
  const Lists& L = lists();
  std::u32string w = word;
  Regions r = regions(w);
  // Step 1.
  if (!remove(L.perfectiveGerund, w, r.rv)) {
    remove(L.reflexive, w, r.rv);
    if (remove(L.adjective, w, r.rv)) {
      remove(L.participle, w, r.rv);
    } else if (!remove(L.verb, w, r.rv)) {
      remove(L.noun, w, r.rv);
    }
  }
  // Step 2.
  remove(L.i, w, r.rv);
  // Step 3: a derivational ending wholly in R2.
  remove(L.derivational, w, r.r2);
  // Step 4.
  if (!undoubleN(w, r.rv)) {
    if (remove(L.superlative, w, r.rv)) {
      undoubleN(w, r.rv);
    } else if (!w.empty() && w.back() == U'ь' && w.size() - 1 >= r.rv) {
      w.pop_back();
    }
  }
  return w;
}

std::optional<std::string> matchExpression(std::string_view typed) {
  std::string composed = platform::nfc(typed);
  if (composed.empty()) return std::nullopt;
  std::u32string scalars = toUTF32(composed);
  for (char32_t c : scalars) {
    bool russian = (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
    if (!russian) return std::nullopt;
  }
  std::u32string lower = toUTF32(platform::lowercased(composed));
  std::replace(lower.begin(), lower.end(), U'ё', U'е');
  std::u32string s = stem(lower);

  std::vector<std::string> forms = {FTSQuery::quoted(composed)};
  if (s.size() >= 4) {
    forms.push_back(FTSQuery::quoted(toUTF8(s)) + "*");
    std::vector<std::u32string> variants;
    if (s.size() >= 6) {
      std::u32string prefix = s.substr(0, 5);
      forms.push_back(FTSQuery::quoted(toUTF8(prefix)) + "*");
      variants = yoSpellings(prefix, 0);
      auto more = yoSpellings(s, 5);
      variants.insert(variants.end(), more.begin(), more.end());
    } else {
      variants = yoSpellings(s, 0);
    }
    for (size_t i = 0; i < variants.size() && i < 4; ++i) {
      forms.push_back(FTSQuery::quoted(toUTF8(variants[i])) + "*");
    }
  } else {
    static const char32_t* kShortEndings[] = {
        U"а",  U"я",  U"ы",  U"и",  U"е",   U"у",   U"ю",  U"ой", U"ей", U"ою", U"ею",
        U"ом", U"ем", U"ам", U"ям", U"ами", U"ями", U"ах", U"ях", U"ов", U"ев", U"ь"};
    for (const char32_t* e : kShortEndings) forms.push_back(FTSQuery::quoted(toUTF8(s + e)));
  }
  // Drop forms that repeat an earlier one but for letter case.
  std::vector<std::string> kept;
  std::vector<std::string> seen;
  for (auto& f : forms) {
    std::string key = platform::lowercased(f);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    kept.push_back(std::move(f));
  }
  if (kept.size() == 1) return kept.front();
  std::string out = "(";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += " OR ";
    out += kept[i];
  }
  return out + ")";
}

}  // namespace tavrel::store::FTSRussian
