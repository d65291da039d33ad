#include "platform/like_pattern.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace tavrel::platform {
namespace {

// LIKE patterns match their text literally: "%", "_" and "\\" in it match only themselves.
TEST(LikePattern, MatchesTheTextLiterally) {
  EXPECT_EQ(escapedLikePattern(R"(a_b%c\d)"), R"(a\_b\%c\\d)");
  EXPECT_EQ(likeContainsPattern("tea"), "%tea%");
  EXPECT_EQ(likePrefixPattern("a\\%_"), "a\\\\\\%\\_%");
  Database db(":memory:", DatabaseConfiguration{});
  db.executeScript(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
      "INSERT INTO t(s) VALUES ('100%'), ('1000'), ('a_b'), ('axb'), ('c\\d'), ('cd'), "
      "('x a_b y');");
  auto matches = [&](const std::string& pattern) {
    std::vector<std::string> out;
    for (const Row& row :
         db.fetchAll("SELECT s FROM t WHERE s LIKE ? ESCAPE '\\' ORDER BY id", {pattern})) {
      out.push_back(row.getString("s"));
    }
    return out;
  };
  EXPECT_EQ(matches(likePrefixPattern("100%")), std::vector<std::string>{"100%"});
  EXPECT_EQ(matches(likeContainsPattern("a_b")), (std::vector<std::string>{"a_b", "x a_b y"}));
  EXPECT_EQ(matches(likePrefixPattern("c\\")), std::vector<std::string>{"c\\d"});
}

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
