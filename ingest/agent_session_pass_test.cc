#include "ingest/agent_session_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "ingest/file_identity.h"

namespace tavrel::ingest {
namespace {

// An importer that counts its calls and can fail.
class CountingImporter : public AgentSessionImporting {
 public:
  int calls = 0;
  bool fail = false;
  double lastNow = 0;
  void importSessions(engine::EngineStore&, double now, IngestStats& stats) override {
    ++calls;
    lastNow = now;
    if (fail) throw std::runtime_error("agent log unreadable");
    stats.add("claude", 2);
  }
};

TEST(WholeAgentSessionPassTest, ImportsEverythingInTheFirstStepOnly) {
  CountingImporter importer;
  // The pass only hands the store on; the importer here never touches it.
  auto* store = reinterpret_cast<engine::EngineStore*>(&importer);
  auto pass = importer.sessionPass(*store, 1700000000.5);
  EXPECT_FALSE(pass->offload().has_value());
  pass->offloaded(IngestOffloaded{});  // ignored
  EXPECT_FALSE(pass->step());
  EXPECT_EQ(importer.calls, 1);
  EXPECT_EQ(importer.lastNow, 1700000000.5);
  EXPECT_EQ(pass->stats()["claude"], 2);
  EXPECT_FALSE(pass->step());
  EXPECT_EQ(importer.calls, 1);
}

TEST(WholeAgentSessionPassTest, AFailedImportStillCountsAsRan) {
  CountingImporter importer;
  importer.fail = true;
  auto* store = reinterpret_cast<engine::EngineStore*>(&importer);
  WholeAgentSessionPass pass(importer, *store, 0);
  EXPECT_THROW(pass.step(), std::runtime_error);
  EXPECT_TRUE(pass.ran());
  EXPECT_FALSE(pass.step());
  EXPECT_EQ(importer.calls, 1);
}

TEST(AgentFileIdentityTest, TracksTheFileAndNeverBlocks) {
  char dir[] = "/tmp/ingest-identity-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/a.jsonl";
  EXPECT_EQ(AgentFileIdentity::of(file), std::nullopt);
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "{}\n", 3), 3);
  auto first = AgentFileIdentity::of(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 3);
  EXPECT_EQ(AgentFileIdentity::of(file), first);
  ASSERT_EQ(::write(fd, "{}\n", 3), 3);
  ::close(fd);
  auto grown = AgentFileIdentity::of(file);
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(grown->size, 6);
  EXPECT_NE(grown, first);
  // A FIFO with no writer: a blocking open would hang here for ever.
  std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto fifoID = AgentFileIdentity::of(fifo);
  ASSERT_TRUE(fifoID.has_value());
  EXPECT_EQ(fifoID->size, 0);
  ::unlink(fifo.c_str());
  ::unlink(file.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace tavrel::ingest
