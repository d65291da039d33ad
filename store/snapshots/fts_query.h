// Building FTS5 MATCH expressions from text a person or an agent typed.
//
// The user's text never reaches FTS5 as query syntax: every word becomes a quoted FTS5
// string, so AND, OR, NOT, NEAR, parentheses, column filters and carets are searched as
// words. The one thing a user can add is a trailing star, for a prefix match.
//
// Each query word becomes a `Term` with two forms: `matching`, widened by number grouping
// ("1234567" also finds "1,234,567"), by Russian word forms or by an English cut-off
// prefix; and `typed`, the word as typed. Search matches with the widened forms and ranks
// rows that also match the typed forms first.
//
//   auto terms = FTSQuery::rankedTerms("invoice 1 234 567", true, true);
//   FTSQuery::expression(terms, FTSQuery::Combination::all);
//     // ("invoice" OR "invoi"*) AND ("1234567" OR "1,234,567")
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::store::FTSQuery {

struct Term {
  std::string matching;
  std::string typed;
  bool operator==(const Term&) const = default;
};

enum class Combination { all, any };

// The most terms one query yields; later words are ignored.
inline constexpr size_t kMaxTerms = 32;

// The terms of a query, in query order (at most 32).
std::vector<Term> rankedTerms(std::string_view query, bool russianForms, bool groupedNumbers);
// The matching forms of `rankedTerms`.
std::vector<std::string> terms(std::string_view query, bool russianForms, bool groupedNumbers);
// The forms joined with " AND " (all) or " OR " (any); none for an empty list.
std::optional<std::string> expression(const std::vector<std::string>& forms,
                                      Combination combination);
std::optional<std::string> expression(const std::vector<Term>& terms, Combination combination);
// The typed forms joined likewise; none when no term was widened.
std::optional<std::string> exactPriorityExpression(const std::vector<Term>& terms,
                                                   Combination combination);
// The phrases of a term's matching form (the alternatives of its OR group).
std::vector<std::string> phrases(const Term& term);
// `("word" OR "wordp"*)` for an ASCII-letter word of at least five letters; none otherwise.
std::optional<std::string> cutOffExpression(std::string_view word);
// A text as an FTS5 string: in double quotes, inner double quotes doubled.
std::string quoted(std::string_view text);

}  // namespace tavrel::store::FTSQuery
