#include "platform/like_pattern.h"

#include <sqlite3.h>

namespace tavrel::platform {

std::string escapedLikePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string likeContainsPattern(std::string_view text) {
  return "%" + escapedLikePattern(text) + "%";
}

std::string likePrefixPattern(std::string_view text) { return escapedLikePattern(text) + "%"; }

bool likePatternFits(Database& db, std::string_view pattern) {
  // A negative new value only reads the limit.
  const int limit = sqlite3_limit(db.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  return pattern.size() <= static_cast<size_t>(limit);
}

}  // namespace tavrel::platform
