// Russian word forms for full-text search.
//
// The store's full-text tables stem with Porter, which knows only English, so Russian
// inflection is handled on the query side: a Russian query word becomes an FTS5 expression
// that also finds its other forms. The stem comes from the Snowball Russian algorithm, with
// two small differences that remove a little more (see stem()).
//
//   FTSRussian::matchExpression("книгами")
//     // ("книгами" OR "книг"* ...) with the stem, a prefix and spellings with ё
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::store::FTSRussian {

// The expression for a word typed by the user, or none when the word is not Russian (any
// code point outside А–я, Ё, ё). Never fails.
std::optional<std::string> matchExpression(std::string_view word);

// The stem of a lowercase Russian word whose ё are already е.
//
// Differences from the published algorithm: an ending that needs а or я before it only
// needs that letter to exist (it may lie before RV); undoubling н only needs the last н in
// RV.
std::u32string stem(const std::u32string& word);

}  // namespace tavrel::store::FTSRussian
