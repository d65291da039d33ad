// The words of a search query around which a long snapshot text is windowed.
//
//   SearchTerms::parse("\"deploy\" (fix) OR a *b* NEAR x")   // {"deploy", "fix"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tools::SearchTerms {

// The query split at whitespace characters, each word trimmed of quotation marks,
// apostrophes, parentheses and asterisks at both ends, keeping the words of at least 2
// characters that are not the operators AND, OR, NOT or NEAR in any case. Order and repeats
// are kept.
std::vector<std::string> parse(std::string_view query);

}  // namespace tavrel::tools::SearchTerms
