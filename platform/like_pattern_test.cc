#include "platform/like_pattern.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tavrel::platform {
namespace {

// The helper says yes exactly where SQLite takes the pattern, at the default limit and at a
// limit a connection lowered.
TEST(LikePattern, FitsExactlyWhereSQLiteTakesIt) {
  Database db(":memory:", DatabaseConfiguration{});
  auto takes = [&](const std::string& pattern) {
    try {
      db.fetchInt64("SELECT 'x' LIKE ? ESCAPE '\\'", {pattern});
      return true;
    } catch (const DatabaseError& e) {
      EXPECT_NE(e.description().find("LIKE or GLOB pattern too complex"), std::string::npos)
          << e.description();
      return false;
    }
  };
  for (size_t size : {size_t{0}, size_t{49'999}, size_t{50'000}, size_t{50'001}, size_t{200'000}}) {
    const std::string pattern = "%" + std::string(size, 'a') + "%";
    EXPECT_EQ(likePatternFits(db, pattern), takes(pattern)) << size;
  }
  sqlite3_limit(db.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10);
  EXPECT_TRUE(likePatternFits(db, "%abcdefgh%"));
  EXPECT_TRUE(takes("%abcdefgh%"));
  EXPECT_FALSE(likePatternFits(db, "%abcdefghi%"));
  EXPECT_FALSE(takes("%abcdefghi%"));
}

}  // namespace
}  // namespace tavrel::platform
