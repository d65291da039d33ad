#include "platform/like_pattern.h"

#include <sqlite3.h>

namespace tavrel::platform {

bool likePatternFits(Database& db, std::string_view pattern) {
  // A negative new value only reads the limit.
  const int limit = sqlite3_limit(db.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  return pattern.size() <= static_cast<size_t>(limit);
}

}  // namespace tavrel::platform
