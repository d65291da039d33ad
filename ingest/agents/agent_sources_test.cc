// The agents' log locations and the registry of further Claude Code folders.
#include "ingest/agents/agent_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using agenttest::TempFolder;
using Paths = std::vector<std::string>;

TEST(AgentSessionSources, StandardLocationsAndAddedFolders) {
  EXPECT_EQ(AgentSessionSources::under("/Users/a/").claudeProjects, "/Users/a/.claude/projects");
  EXPECT_EQ(AgentSessionSources::under("/Users/a//").claudeProjects, "/Users/a//.claude/projects");
  auto root = AgentSessionSources::under("/");
  EXPECT_EQ(root.claudeProjects, "//.claude/projects");
  EXPECT_EQ(root.kiroSessions, "//.kiro/crew/sessions");
  EXPECT_EQ(root.codexImports, "//.codex/external_agent_session_imports.json");
  EXPECT_EQ(root.adding({"/", "/x/cfg/"}).moreClaudeProjects,
            (Paths{"/projects", "/x/cfg/projects"}));
  // No extra folders: the default as stored, even when missing.
  EXPECT_EQ(AgentSessionSources::under("/nowhere/").claudeRoots(),
            (Paths{"/nowhere/.claude/projects"}));
}

TEST(AgentSessionSources, RootsAndFilesKeepTheFirstOfEachCanonicalForm) {
  TempFolder tmp;
  std::string projects = tmp.folder("home/.claude/projects");
  std::string other = tmp.folder("other/projects");
  tmp.write("home/.claude/projects/a.jsonl", "");
  ASSERT_EQ(::symlink(projects.c_str(), (tmp / "alias").c_str()), 0);
  AgentSessionSources s = AgentSessionSources::under(tmp / "home");
  s.moreClaudeProjects = {tmp / "alias", other, tmp / "other/./projects/",
                          tmp / "gone/../other/projects"};
  EXPECT_EQ(s.claudeRoots(), (Paths{projects, other}));
  EXPECT_EQ(AgentSessionSources::claudeFiles({{"/a/x", "/a/x"}}), (Paths{"/a/x", "/a/x"}));
  EXPECT_EQ(AgentSessionSources::claudeFiles({{projects + "/a.jsonl"}, {tmp / "alias/a.jsonl"}}),
            (Paths{projects + "/a.jsonl"}));
}

TEST(AgentSourceRegistry, AcceptsFoldersOnceAndSkipsTheDefault) {
  TempFolder tmp;
  std::string home = tmp.folder("home");
  tmp.folder("home/.claude");
  tmp.folder("home/alt");
  std::string cfg = tmp.folder("x/cfg");
  tmp.write("x/file", "");
  ASSERT_EQ(::symlink((tmp / "home/.claude").c_str(), (tmp / "x/def").c_str()), 0);
  ASSERT_EQ(::symlink(cfg.c_str(), (tmp / "x/cfglink").c_str()), 0);
  std::string registry =
      tmp.write("agent-sources.json",
                "{\"other\":1,\"claude_config_dirs\":[\"~\",\"~/.claude\",\"" + tmp / "x/def" +
                    "\",\"" + cfg + "\",\"" + tmp / "x/./cfg/" + "\",\"" + tmp / "x/cfglink" +
                    "\",\"relative/dir\",\"~bob/.claude\",\"\",7,\"" + tmp / "x/file" + "\",\"" +
                    tmp / "x/missing" + "\",\"  ~/alt \\n\"]}");
  // "~" is the home folder itself, a folder unlike the default "~/.claude".
  EXPECT_EQ(AgentSourceRegistry::claudeConfigDirectories(registry, home + "/"),
            (Paths{home, cfg, home + "/alt"}));
  EXPECT_EQ(AgentSourceRegistry::absolute("~/a/../b/./c/", "/"), "/b/c");
  EXPECT_EQ(AgentSourceRegistry::absolute("\u3000/abs/dir\u2028", "/h"), "/abs/dir");
}

TEST(AgentSourceRegistry, LooksAtTheFirstSixteenElementsOnly) {
  TempFolder tmp;
  std::string cfg = tmp.folder("cfg");
  std::string list;
  for (int i = 0; i < 16; ++i) list += "\"relative\",";
  std::string registry =
      tmp.write("r.json", "{\"claude_config_dirs\":[" + list + "\"" + cfg + "\"]}");
  EXPECT_TRUE(AgentSourceRegistry::claudeConfigDirectories(registry, tmp.path()).empty());
}

TEST(AgentSourceRegistry, MalformedOrOddRegistriesAddNothing) {
  TempFolder tmp;
  std::string cfg = tmp.folder("cfg");
  std::string entry = "{\"claude_config_dirs\":[\"" + cfg + "\"]}";
  EXPECT_EQ(AgentSourceRegistry::claudeConfigDirectories(tmp.write("ok.json", entry), tmp.path()),
            (Paths{cfg}));
  for (const std::string& bad : {std::string("not json"), std::string("[\"" + cfg + "\"]"),
                                 std::string("{\"claude_config_dirs\":\"" + cfg + "\"}")}) {
    EXPECT_TRUE(AgentSourceRegistry::claudeConfigDirectories(tmp.write("bad.json", bad), tmp.path())
                    .empty())
        << bad;
  }
  EXPECT_TRUE(
      AgentSourceRegistry::claudeConfigDirectories(tmp / "missing.json", tmp.path()).empty());
  EXPECT_TRUE(
      AgentSourceRegistry::claudeConfigDirectories(tmp.folder("dir.json"), tmp.path()).empty());
  // A FIFO in the registry's place is refused at once rather than waited on.
  std::string fifo = tmp / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(AgentSourceRegistry::claudeConfigDirectories(fifo, tmp.path()).empty());
  // A registry above 1 MiB is not read, even when it is valid JSON naming a folder.
  std::string big = "{\"pad\":\"" + std::string(1 << 20, ' ') + "\"," + entry.substr(1);
  EXPECT_TRUE(
      AgentSourceRegistry::claudeConfigDirectories(tmp.write("big.json", big), tmp.path()).empty());
}

}  // namespace
}  // namespace tavrel::ingest
