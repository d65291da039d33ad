#include "store/snapshots/fts_query.h"

#include "platform/text.h"
#include "store/snapshots/fts_russian.h"

namespace tavrel::store::FTSQuery {
namespace {

// Splits at White_Space code points, dropping empty pieces.
std::vector<std::string> tokens(std::string_view query) {
  std::vector<std::string> out;
  std::string current;
  for (std::string_view g : platform::graphemes(query)) {
    if (platform::isWhiteSpace(platform::firstCodePoint(g))) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(g);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool isDigits(std::string_view token) {
  if (token.empty()) return false;
  for (std::string_view g : platform::graphemes(token)) {
    if (!platform::hasNumericType(platform::firstCodePoint(g))) return false;
  }
  return true;
}

size_t length(std::string_view s) { return platform::graphemeCount(s); }

bool hasLetterOrNumber(std::string_view s) {
  for (std::string_view g : platform::graphemes(s)) {
    char32_t c = platform::firstCodePoint(g);
    if (platform::isAlphabetic(c) || platform::hasNumericType(c)) return true;
  }
  return false;
}

struct FoundNumber {
  std::string digits;
  size_t next;  // the position after the number's last token
};

std::optional<FoundNumber> number(const std::vector<std::string>& toks, size_t at) {
  const std::string& t = toks[at];
  if (isDigits(t)) {
    size_t len = length(t);
    if (len > 3) return FoundNumber{t, at + 1};
    std::string digits = t;
    size_t j = at + 1;
    while (j < toks.size() && isDigits(toks[j]) && length(toks[j]) == 3) {
      digits += toks[j];
      ++j;
    }
    if (j > at + 1) return FoundNumber{digits, j};
    return std::nullopt;
  }
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = t.find(',', start);
    pieces.push_back(
        t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  if (!isDigits(pieces[0]) || length(pieces[0]) > 3) return std::nullopt;
  std::string digits = pieces[0];
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (!isDigits(pieces[i]) || length(pieces[i]) != 3) return std::nullopt;
    digits += pieces[i];
  }
  return FoundNumber{digits, at + 1};
}

// Thousands commas, counted from the right, in characters.
std::string groupedFtsQuery(const std::string& digits) {
  auto gs = platform::graphemes(digits);
  std::string out;
  size_t n = gs.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out.append(gs[i]);
  }
  return out;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> cutOffExpression(std::string_view word) {
  if (length(word) < 5) return std::nullopt;
  for (unsigned char c : word) {
    if (c > 127) return std::nullopt;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) return std::nullopt;
  }
  return "(" + quoted(word) + " OR " + quoted(word.substr(0, 5)) + "*)";
}

std::vector<Term> rankedTerms(std::string_view query, bool russianForms, bool groupedNumbers) {
  std::vector<std::string> toks = tokens(query);
  std::vector<Term> out;
  size_t i = 0;
  while (i < toks.size()) {
    if (out.size() >= kMaxTerms) break;
    if (groupedNumbers) {
      if (auto n = number(toks, i)) {
        Term t;
        t.matching = "(" + quoted(n->digits) + " OR " + quoted(groupedFtsQuery(n->digits)) + ")";
        t.typed = n->next == i + 1 ? quoted(toks[i]) : quoted(n->digits);
        out.push_back(std::move(t));
        i = n->next;
        continue;
      }
    }
    std::string word = toks[i];
    ++i;
    bool prefix = false;
    while (!word.empty() && word.back() == '*') {
      word.pop_back();
      prefix = true;
    }
    if (!hasLetterOrNumber(word)) continue;
    if (prefix) {
      std::string form = quoted(word) + "*";
      out.push_back({form, form});
      continue;
    }
    Term t;
    t.typed = quoted(word);
    if (russianForms) {
      if (auto ru = FTSRussian::matchExpression(word)) {
        t.matching = *ru;
      } else if (auto cut = cutOffExpression(word)) {
        t.matching = *cut;
      } else {
        t.matching = t.typed;
      }
    } else {
      t.matching = t.typed;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> terms(std::string_view query, bool russianForms, bool groupedNumbers) {
  std::vector<std::string> out;
  for (auto& t : rankedTerms(query, russianForms, groupedNumbers)) out.push_back(t.matching);
  return out;
}

std::optional<std::string> expression(const std::vector<std::string>& forms,
                                      Combination combination) {
  if (forms.empty()) return std::nullopt;
  return platform::join(forms, combination == Combination::all ? " AND " : " OR ");
}

std::optional<std::string> expression(const std::vector<Term>& ts, Combination combination) {
  std::vector<std::string> forms;
  for (const auto& t : ts) forms.push_back(t.matching);
  return expression(forms, combination);
}

std::optional<std::string> exactPriorityExpression(const std::vector<Term>& ts,
                                                   Combination combination) {
  bool widened = false;
  for (const auto& t : ts) widened = widened || t.matching != t.typed;
  if (!widened) return std::nullopt;
  std::vector<std::string> forms;
  for (const auto& t : ts) forms.push_back(t.typed);
  return expression(forms, combination);
}

std::vector<std::string> phrases(const Term& term) {
  std::string m = term.matching;
  if (m.size() >= 2 && m.front() == '(' && m.back() == ')') m = m.substr(1, m.size() - 2);
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = m.find(" OR ", start);
    std::string piece = m.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    size_t a = piece.find_first_not_of(" \t");
    size_t b = piece.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
    if (pos == std::string::npos) break;
    start = pos + 4;
  }
  return out;
}

}  // namespace tavrel::store::FTSQuery
