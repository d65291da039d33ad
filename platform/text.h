// The app side's Unicode text rules, over ICU: normalisation forms, canonical-equivalence
// equality, locale-free lower-casing, the trim sets, case/diacritic/width folding, the
// character property tests and user-perceived characters (extended grapheme clusters).
//
// Every function takes and returns UTF-8. Ill-formed UTF-8 in an argument is read with each
// bad sequence replaced by U+FFFD, so nothing here fails on bad input. Stored keys are built
// from these functions (entity keys, for one), so keep the rules here and nowhere else: two
// builds that fold differently would no longer find each other's rows.
//
//   platform::nfkc("ﬁ")                                  // "fi"
//   platform::trimmed("  a \n", platform::TrimSet::whitespacesAndNewlines)  // "a"
//   platform::folded("Café ＡＢ", platform::FoldOptions::all())  // "cafe ab"
//   platform::graphemeCount("e\u0301")                   // 1
//
// All functions are thread-safe; ICU objects are built per thread on first use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

// ---- Normalisation -----------------------------------------------------------------------

std::string nfc(std::string_view s);
std::string nfd(std::string_view s);
std::string nfkc(std::string_view s);
// Whether two texts are canonically equivalent (equal after NFD).
bool canonicallyEqual(std::string_view a, std::string_view b);

// ---- Case --------------------------------------------------------------------------------

// Full Unicode lower-case mapping with no language-specific rules (root locale).
std::string lowercased(std::string_view s);

// ---- Trim sets ---------------------------------------------------------------------------

enum class TrimSet {
  // General category Zs, and U+0009 (tab).
  whitespaces,
  // U+000A to U+000D, U+0085, U+2028, U+2029.
  newlines,
  // General categories Zs, Zl and Zp, U+0009 to U+000D, and U+0085.
  whitespacesAndNewlines,
};

bool inTrimSet(char32_t c, TrimSet set);
// `s` without the code points of `set` at either end.
std::string trimmed(std::string_view s, TrimSet set);

// ---- Folding -----------------------------------------------------------------------------

struct FoldOptions {
  // Full Unicode case folding ("Straße" folds to "strasse").
  bool caseInsensitive = false;
  // Canonical decomposition with every non-spacing mark (Mn) removed ("é" to "e").
  bool diacriticInsensitive = false;
  // Characters whose decomposition is <wide> or <narrow> become their normal forms
  // (full-width Latin to ASCII, half-width katakana to the ordinary katakana).
  bool widthInsensitive = false;

  static FoldOptions all() { return {true, true, true}; }
};

// Folds `s` for comparison as the "en_US_POSIX" locale does (that locale has no
// language-specific case rules, so the fold is the default one). The result is in NFC.
std::string folded(std::string_view s, FoldOptions options);

// The simple case fold of each code point (Unicode's CaseFolding.txt, statuses C and S):
// one code point for one, so "Straße" folds to "straße" and "ΣΑΣ" to "σασ". Ill-formed
// sequences fold as U+FFFD.
std::string simpleCaseFolded(std::string_view s);
// Whether the two texts are equal, or whether `text` contains `part`, after the simple case
// fold of both (an empty `part` is contained in every text).
bool equalIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);

// ---- Character properties ----------------------------------------------------------------

bool isAlphabetic(char32_t c);    // the Alphabetic property
bool isWhiteSpace(char32_t c);    // the White_Space property
bool hasNumericType(char32_t c);  // Numeric_Type is decimal, digit or numeric

// True when `bytes` is well-formed UTF-8 (overlong forms, encoded surrogates and code points
// above U+10FFFF refused).
bool isWellFormedUTF8(std::string_view bytes);
// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD (as ICU converts
// it); well-formed input comes back unchanged.
std::string replacingIllFormedUTF8(std::string_view bytes);

// The first code point of `s` (U+FFFD for a bad sequence); 0 for an empty text.
char32_t firstCodePoint(std::string_view s);
// The code point at byte `offset` of `s` (U+FFFD for a bad sequence, which it steps over
// as ICU does); `offset` moves past it. The caller keeps `offset` below `s.size()`.
char32_t nextCodePoint(std::string_view s, size_t& offset);
// The code points of `s` in order, each bad sequence as U+FFFD.
std::u32string codePoints(std::string_view s);
// Whether `s` is well-formed UTF-8.
bool isValidUTF8(std::string_view s);
// `s` with every ill-formed sequence replaced by U+FFFD (well-formed text unchanged).
std::string repairedUTF8(std::string_view s);

// ---- User-perceived characters (extended grapheme clusters) -------------------------------

// The clusters of `s`, in order, as views into `s`.
std::vector<std::string_view> graphemes(std::string_view s);
size_t graphemeCount(std::string_view s);
// The first `count` clusters of `s` (all of `s` when it has fewer).
std::string_view graphemePrefix(std::string_view s, size_t count);

// The longest ending of `s` that begins at a cluster boundary and takes at most `maxBytes`
// bytes: whole clusters dropped from the front until the rest fits (empty when the last
// cluster alone is longer).
std::string_view graphemeSuffix(std::string_view s, size_t maxBytes);

// ---- Joining -----------------------------------------------------------------------------

// `pieces` (a range of texts) in order with `separator` between each two:
// join(std::vector<std::string>{"a", "b"}, ", ") is "a, b"; no pieces give "".
template <typename Pieces>
std::string join(const Pieces& pieces, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& piece : pieces) {
    if (!first) out += separator;
    out += piece;
    first = false;
  }
  return out;
}

// ---- Diagnostics -------------------------------------------------------------------------

// `s` as a double-quoted literal for diagnostic texts: quote and backslash are escaped as
// \" and \\, tab, line feed, carriage return and NUL as \t, \n, \r and \0, every other
// C0 control and DEL as \u{X} (its code in upper-case hex, no leading zeros). Every other
// byte is kept as it is, so UTF-8 stays UTF-8 and ill-formed bytes pass through unchanged.
std::string debugQuoted(std::string_view s);

}  // namespace tavrel::platform
