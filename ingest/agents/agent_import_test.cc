// The shared operations of the agent import: record times and the check of a log file.
#include "ingest/agents/agent_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using agenttest::TempFolder;

void setMtime(const std::string& path, int64_t sec, int64_t nsec) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(AgentImportReadable, OldFilesAreSilentOddFilesAreCounted) {
  TempFolder tmp;
  std::string log = tmp.write("a.jsonl", "{}\n");
  setMtime(log, 1'700'000'000, 500'000'000);
  AgentImportStats stats;
  auto st = AgentImport::readable(log, 1'700'000'000.5, stats);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 3);
  EXPECT_TRUE(st->regular);
  EXPECT_FALSE(AgentImport::readable(log, 1'700'000'000.6, stats));
  EXPECT_FALSE(AgentImport::readable(tmp / "missing", 0, stats));
  std::string dangling = tmp / "dangling.jsonl";
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(AgentImport::readable(dangling, 0, stats));
  EXPECT_EQ(stats.description(), "{}");

  std::string dir = tmp.folder("d.jsonl");
  std::string fifo = tmp / "f.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(AgentImport::readable(dir, 0, stats));
  EXPECT_FALSE(AgentImport::readable(fifo, 0, stats));
  EXPECT_EQ(stats.description(), "{bad_files: 2}");
}

TEST(AgentMembers, FollowTheLineConventions) {
  using engine::PyJSON;
  engine::PyJSONObject r{{"cwd", PyJSON("/w")},       {"n", PyJSON(nullptr)},
                         {"num", PyJSON(int64_t{5})}, {"message", PyJSON(engine::PyJSONObject{})},
                         {"type", PyJSON("user")},    {"arr", PyJSON(PyJSON::Array{})}};
  EXPECT_EQ(AgentMembers::text(r, "cwd"), "/w");
  EXPECT_EQ(AgentMembers::text(r, "n"), std::nullopt);
  EXPECT_EQ(AgentMembers::text(r, "missing"), std::nullopt);
  EXPECT_THROW(AgentMembers::text(r, "num"), AgentBadField);
  EXPECT_TRUE(AgentMembers::object(r, "n").isEmpty());
  EXPECT_THROW(AgentMembers::object(r, "arr"), AgentBadField);
  EXPECT_TRUE(AgentMembers::is(r, "type", "user"));
  EXPECT_FALSE(AgentMembers::is(r, "num", "5"));
  try {
    AgentMembers::text(r, "num");
  } catch (const AgentBadField& e) {
    EXPECT_EQ(e, AgentBadField("num"));
  }
}

}  // namespace
}  // namespace tavrel::ingest
