// Search terms (see search_terms.h).
#include "tools/search_terms.h"

#include "platform/text.h"

namespace tavrel::tools::SearchTerms {
namespace {

bool isOperator(std::string_view word) {
  std::string lower = platform::lowercased(word);
  return lower == "and" || lower == "or" || lower == "not" || lower == "near";
}

void keepWord(std::string_view word, std::vector<std::string>& out) {
  constexpr std::string_view kTrimmed = "\"'()*";
  size_t start = word.find_first_not_of(kTrimmed);
  if (start == std::string_view::npos) return;
  word = word.substr(start, word.find_last_not_of(kTrimmed) - start + 1);
  if (platform::graphemeCount(word) < 2 || isOperator(word)) return;
  out.emplace_back(word);
}

}  // namespace

std::vector<std::string> parse(std::string_view query) {
  std::vector<std::string> out;
  size_t wordStart = 0, at = 0;
  for (std::string_view c : platform::graphemes(query)) {
    if (platform::isWhiteSpace(platform::firstCodePoint(c))) {
      keepWord(query.substr(wordStart, at - wordStart), out);
      wordStart = at + c.size();
    }
    at += c.size();
  }
  keepWord(query.substr(wordStart), out);
  return out;
}

}  // namespace tavrel::tools::SearchTerms
