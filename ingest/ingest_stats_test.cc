#include "ingest/ingest_stats.h"

#include <gtest/gtest.h>

#include "engine-mask/oracle_mask.h"

namespace tavrel::ingest {
namespace {

TEST(IngestStatsTest, AddSetRemove) {
  IngestStats s;
  EXPECT_EQ(s["bad_line"], std::nullopt);
  s.add("bad_line", 0);  // present with 0, not absent
  EXPECT_EQ(s["bad_line"], 0);
  s.add("bad_line", 3);
  s.add("bad_line", 2);
  EXPECT_EQ(s["bad_line"], 5);
  s.set("bad_line", 1);
  EXPECT_EQ(s["bad_line"], 1);
  IngestStats before = s;
  s.remove("missing");
  EXPECT_EQ(s, before);
  s.remove("bad_line");
  EXPECT_EQ(s["bad_line"], std::nullopt);
  EXPECT_TRUE(s.counts().empty());
}

TEST(IngestStatsTest, AbsentAndEmptySentSkippedDiffer) {
  IngestStats a;
  IngestStats b;
  a.add("sent", 1);
  b.add("sent", 1);
  EXPECT_EQ(a, b);
  b.sentSkipped() = std::map<std::string, int64_t>{};
  EXPECT_NE(a, b);
  a.sentSkipped() = std::map<std::string, int64_t>{};
  EXPECT_EQ(a, b);
  (*a.sentSkipped())["no echo"] = 1;
  EXPECT_NE(a, b);
}

TEST(IngestConstantsTest, MatchTheLibraryAndTheOracle) {
  EXPECT_EQ(TavrelIngest::oracleTag, engine::OracleMask::oracleTag);
  EXPECT_EQ(TavrelIngest::runFiles[0], "snapshots.jsonl");
  EXPECT_EQ(TavrelIngest::runFiles[4], "capture.jsonl");
  EXPECT_EQ(TavrelIngest::journalEvents().size(), 5u);
  EXPECT_TRUE(TavrelIngest::journalEvents().count("no_window"));
  EXPECT_FALSE(TavrelIngest::journalEvents().count("field_cleared"));
}

}  // namespace
}  // namespace tavrel::ingest
