// The acceptance tests of the mask's shape rules: which matches of the catalogue's patterns
// (mask_rules.h) are replaced, and by what.
//
// A pattern finds candidates; the test decides. The cheap conditions (length windows,
// character classes) come before the costly ones (entropy, checksums, the search for a
// UUID-shaped run around the candidate). Each replacement function takes one match and returns the
// text to insert in its place, the match's own text when it is left unchanged. Texts are code
// points (Python str semantics); the functions are pure and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_regex.h"

namespace tavrel::engine::Mask {

// Replacement functions of the shape rules.
std::string seedSub(const PyRegexMatch& m);      // RE_WORDRUN: runs of 12+ BIP-39 words
std::string b64LineSub(const PyRegexMatch& m);   // RE_B64_LINE
std::string secret40Sub(const PyRegexMatch& m);  // RE_SECRET_40
std::string b64Sub(const PyRegexMatch& m);       // RE_B64
std::string randomSub(const PyRegexMatch& m);    // RE_RANDOM
std::string ibanSub(const PyRegexMatch& m);      // RE_IBAN: the ISO 13616 check
// RE_CARD and RE_PHONE also look at the whole text being masked (the match's source).
std::string cardSub(const PyRegexMatch& m);
std::string phoneSub(const PyRegexMatch& m);

// The Luhn check over ASCII digits.
bool luhn(std::u32string_view digits);
// Shannon entropy in bits per code point, summed as Python's sum() sums floats.
double entropy(std::u32string_view s);
// Three or more parts between runs of "_" and "-", each a word, a number or an acronym.
bool slug(std::u32string_view s);
// Some "/"-separated part of more than 3 code points is lower-case letters only.
bool hasPathWord(std::u32string_view s);
// Holds an ASCII digit, an ASCII lower-case and an ASCII upper-case letter.
bool mixedCaseWithDigit(std::u32string_view s);
// Group `g` of `m` holds a hyphen and overlaps a UUID-shaped run of the match's source.
bool inUUID(const PyRegexMatch& m, int64_t g);
// Every decimal digit of any script replaced by its ASCII digit.
Scalars asciiDigits(std::u32string_view s);
// A decimal digit's value, 10-35 for A-Z and a-z, nothing otherwise.
std::optional<int> base36(CodePoint c);
// The texts of the matches of `re` in `s`, in order (Python's findall without groups).
std::vector<Scalars> findall(const PyRegex& re, std::u32string_view s);

// Small helpers shared by the rules: whether `re` matches somewhere in / all of `s`.
bool searches(const PyRegex& re, std::u32string_view s);
bool fullmatches(const PyRegex& re, std::u32string_view s);
// The code points of group `g` (empty when it did not take part).
std::u32string_view groupView(const PyRegexMatch& m, int64_t g = 0);
// Whether `needle` occurs in `s`.
inline bool contains(std::u32string_view s, std::u32string_view needle) {
  return s.find(needle) != std::u32string_view::npos;
}

}  // namespace tavrel::engine::Mask
