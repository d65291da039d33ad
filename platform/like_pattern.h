// How long a LIKE pattern SQLite takes.
//
// A connection refuses a LIKE pattern longer than its SQLITE_LIMIT_LIKE_PATTERN_LENGTH (50,000
// bytes unless the build lowers it) with "LIKE or GLOB pattern too complex". Searches that
// match a word as a literal substring leave such a word out instead: a word that long matches
// nothing, as it does in the full-text searches.
//
//   if (platform::likePatternFits(db, pattern)) arguments.append(pattern);
#pragma once

#include <string_view>

#include "platform/database.h"

namespace tavrel::platform {

// Whether `db` takes `pattern` (its bytes, escapes and wildcards included) as a LIKE pattern.
bool likePatternFits(Database& db, std::string_view pattern);

}  // namespace tavrel::platform
