#include "store/entities/entity_citations.h"

#include <string>

#include "platform/text.h"

namespace tavrel::store {

std::optional<int64_t> parseCitationID(std::string_view inner) {
  std::string s = platform::trimmed(inner, platform::TrimSet::whitespaces);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  // Accumulate towards the sign so that INT64_MIN reads back exactly.
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (negative) {
      if (value < (INT64_MIN + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (INT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

std::vector<int64_t> citedSnapshotIDs(std::string_view text) {
  std::vector<int64_t> ids;
  size_t pos = 0;
  while (true) {
    size_t open = text.find(kSnapCitationOpen, pos);
    if (open == std::string_view::npos) break;
    size_t innerStart = open + kSnapCitationOpen.size();
    size_t close = text.find(']', innerStart);
    if (close == std::string_view::npos) break;
    if (auto id = parseCitationID(text.substr(innerStart, close - innerStart))) ids.push_back(*id);
    pos = close + 1;
  }
  return ids;
}

}  // namespace tavrel::store
