// The text rules the model layer uses, over the platform's text unit: canonical
// equivalence, user-perceived characters, the trim sets and random identifiers. The
// wrappers add ASCII fast paths, since most texts compared or counted here are ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::llm::text {

// Whether two UTF-8 texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);
// The number of extended grapheme clusters.
size_t graphemeCount(std::string_view s);
// The first `n` extended grapheme clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view s, size_t n);
// Without white space and line breaks at either end.
std::string trimWhitespaceAndNewlines(std::string_view s);
// Without white space (no line breaks) at either end.
std::string trimWhitespace(std::string_view s);
// A random UUID in upper-case canonical text.
std::string randomUUID();

}  // namespace tavrel::llm::text
