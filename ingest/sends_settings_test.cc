#include "ingest/sends_settings.h"

#include <gtest/gtest.h>

#include "platform/database.h"

namespace tavrel::ingest {
namespace {

TEST(SendSkipTest, RawValuesAndOracleNames) {
  struct Case {
    SendSkip skip;
    const char* raw;
    std::optional<std::string_view> oracle;
  };
  const Case cases[] = {{SendSkip::notCleared, "not_cleared", std::nullopt},
                        {SendSkip::unfocused, "unfocused", "unfocused"},
                        {SendSkip::notTyped, "not_typed", "not typed"},
                        {SendSkip::noEcho, "no_echo", "no echo"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SendSkips::rawValue(c.skip), c.raw);
    EXPECT_EQ(SendSkips::oracleName(c.skip), c.oracle);
    EXPECT_EQ(SendSkips::fromRawValue(c.raw), c.skip);
  }
  EXPECT_EQ(SendSkips::fromRawValue("sent"), std::nullopt);
  EXPECT_EQ(SendSkips::fromRawValue("no echo"), std::nullopt);
}

TEST(SendFunnelTest, ReportGroupsVerdictsPerAppSinceTheBound) {
  platform::Database db(":memory:", platform::DatabaseConfiguration{});
  db.execute("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)");
  const char* rows[][2] = {
      {"send_funnel:s1:field:1", R"({"bundle_id":"com.mail","t":100,"verdict":"sent"})"},
      {"send_funnel:s2:field:1", R"({"bundle_id":"com.mail","t":101,"verdict":"no_echo"})"},
      {"send_funnel:s3:field:2", R"({"bundle_id":"com.mail","t":102,"verdict":"not_cleared"})"},
      {"send_funnel:s4:field:1", R"({"bundle_id":"com.chat","t":103,"verdict":"not_typed"})"},
      {"send_funnel:s5:field:1", R"({"bundle_id":"com.chat","t":104,"verdict":"unfocused"})"},
      {"send_funnel:s0:field:1", R"({"bundle_id":"com.old","t":1,"verdict":"sent"})"},
      {"send_funnel;x", R"({"bundle_id":"com.mail","t":200,"verdict":"sent"})"},
      {"dirty_from", "5"},
  };
  for (auto& r : rows) db.execute("INSERT INTO meta VALUES (?, ?)", {r[0], r[1]});
  auto got = db.fetchAll(std::string(SendFunnel::sql), {int64_t{50}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].getString("app"), "com.mail");
  EXPECT_EQ(got[0].getInt64("drafts"), 3);
  EXPECT_EQ(got[0].getInt64("cleared"), 2);
  EXPECT_EQ(got[0].getInt64("sent"), 1);
  EXPECT_EQ(got[0].getInt64("no_echo"), 1);
  EXPECT_EQ(got[1].getString("app"), "com.chat");
  EXPECT_EQ(got[1].getInt64("drafts"), 2);
  EXPECT_EQ(got[1].getInt64("unfocused"), 1);
  EXPECT_EQ(got[1].getInt64("not_typed"), 1);
  EXPECT_EQ(got[1].getInt64("sent"), 0);
}

}  // namespace
}  // namespace tavrel::ingest
