// Peer identity: names, the helper verdict, consent values and the process-tree walk with
// real processes.
#include "local-api/peer_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "local-api/consent.h"
#include "local-api/mcp_setup.h"
#include "local-api/testing.h"
#include "platform/process_info.h"
#include "tools/work_tools.h"

namespace tavrel::localapi {
namespace {

TEST(PeerInfo, ExecutableName) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"/opt/homebrew/bin/node /Users/u/.npm/lib/agent/cli.js", "agent"},
      {"/opt/homebrew/bin/node /Users/u/tools/notes.js", "notes.js"},
      {"/usr/bin/node /a/b/MAIN.PY", "b"},
      {"/Applications/Some App.app/Contents/MacOS/Some App", "Some App"},
      {"/usr/bin/node relative/cli.js", "cli.js"},
      {"/usr/bin/python3.11 /a/b/cli.py", "cli.py"},
      {"/usr/local/bin/tavrel", "tavrel"},
  };
  for (const Case& c : cases) {
    PeerInfo p;
    p.executablePath = c.path;
    EXPECT_EQ(p.executableName(), c.name) << c.path.value_or("none");
  }
}

TEST(PeerTrust, HelperVerdicts) {
  using K = PeerTrust::HelperVerdict::Kind;
  CodeSignature own{"TEAM1", "app", false, true};
  CodeSignature same{"TEAM1", "helper", false, true};
  CodeSignature sameInvalid{"TEAM1", "helper", false, false};
  CodeSignature other{"TEAM2", "helper", false, true};
  CodeSignature adHoc{std::nullopt, "helper", true, true};
  CodeSignature unsigned_{std::nullopt, std::nullopt, false, false};
  EXPECT_EQ(PeerTrust::helperVerdict(same, std::nullopt),
            (PeerTrust::HelperVerdict{K::warning,
                                      "this build has no Team ID (ad hoc or development signing); "
                                      "the helper is taken on its path alone"}));
  EXPECT_EQ(PeerTrust::helperVerdict(std::nullopt, own).message,
            "the helper's signature could not be read; taken on its path alone");
  EXPECT_EQ(PeerTrust::helperVerdict(same, own).kind, K::bundled);
  EXPECT_EQ(PeerTrust::helperVerdict(sameInvalid, own).message,
            "the helper's signature does not validate; taken on its path alone");
  EXPECT_EQ(
      PeerTrust::helperVerdict(other, own),
      (PeerTrust::HelperVerdict{K::foreign, "the helper is signed by team TEAM2, not TEAM1"}));
  EXPECT_EQ(PeerTrust::helperVerdict(adHoc, own).message,
            "the helper is ad-hoc signed (a dev build on this Mac); taken on its path alone");
  EXPECT_EQ(PeerTrust::helperVerdict(unsigned_, own).message,
            "the helper is unsigned; taken on its path alone");
  // This platform has no signatures.
  EXPECT_EQ(CodeSignature::own(), std::nullopt);
}

// Starts `sh -c '<command>; :'` (the trailing command keeps the shell from replacing itself)
// and returns the shell's pid and its child's.
std::pair<pid_t, pid_t> shellWithChild(const std::string& command) {
  pid_t shell = fork();
  if (shell == 0) {
    execl("/bin/sh", "sh", "-c", (command + "; :").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {
    std::string children =
        "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    std::ifstream in(children);
    pid_t child = 0;
    if (in >> child && child > 0) return {shell, child};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {shell, 0};
}

TEST(PeerIdentity, WalksPastShellsToTheClient) {
  auto [shell, child] = shellWithChild("sleep 30");
  ASSERT_GT(child, 0);
  EXPECT_EQ(ProcessTree::parent(child), shell);
  EXPECT_EQ(ProcessTree::parent(shell), ::getpid());
  std::optional<PeerIdentity::Client> client = PeerIdentity::client(child);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->pid, ::getpid());
  EXPECT_EQ(client->executablePath, platform::executablePath(::getpid()));
  EXPECT_EQ(client->identity, client->executablePath);
  auto args = ProcessTree::arguments(shell);
  ASSERT_TRUE(args);
  EXPECT_EQ((*args)[0], "sh");
  EXPECT_EQ((*args)[1], "-c");
  kill(shell, SIGKILL);
  kill(child, SIGKILL);
  waitpid(shell, nullptr, 0);
  EXPECT_EQ(ProcessTree::parent(-1), std::nullopt);
  EXPECT_EQ(platform::executablePath(0), std::nullopt);
}

TEST(PeerIdentity, SeesThroughAnInterpreterToItsScript) {
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no node here";
  testing::TempFolder folder;
  std::string script = folder.file("agent.js");
  std::ofstream(script) << "require('child_process').spawnSync('/bin/sh', ['-c', 'sleep 30; :'], "
                           "{stdio: 'inherit'});\n";
  pid_t node = fork();
  if (node == 0) {
    execl("/usr/bin/node", "node", "--no-warnings", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // node → sh → sleep: find the sleep.
  pid_t sleeper = 0;
  for (int i = 0; i < 500 && !sleeper; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = std::stoi(name);
      auto parent = ProcessTree::parent(pid);
      if (!parent) continue;
      auto grandparent = ProcessTree::parent(*parent);
      auto exe = platform::executablePath(pid);
      if (grandparent == node && exe && exe->ends_with("/sleep")) sleeper = pid;
    }
  }
  ASSERT_GT(sleeper, 0);
  std::optional<PeerIdentity::Client> client = PeerIdentity::client(sleeper);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->pid, node);
  EXPECT_EQ(client->identity, "/usr/bin/node " + script);
  EXPECT_EQ(ProcessTree::scriptPath(node), script);
  kill(node, SIGKILL);
  kill(sleeper, SIGKILL);
  waitpid(node, nullptr, 0);
}

TEST(Consent, DecisionsAndTheirTools) {
  PeerInfo noPath;
  noPath.pid = 42;
  noPath.uid = ::getuid();
  EXPECT_EQ(SameUserConsent().decide(noPath, {}),
            ConsentDecision::make(true, true, false, "pid 42", false));
  PeerInfo other = noPath;
  other.uid = ::getuid() + 1;
  EXPECT_EQ(SameUserConsent().decide(other, {}), ConsentDecision::denied());
  EXPECT_EQ(ConsentDecision::denied().label, "denied");
  EXPECT_TRUE(ConsentDecision::make(true, true, true, "x").allowListChanges);
  EXPECT_FALSE(ConsentDecision::make(true, true, true, "x", false).allowListChanges);

  testing::FakeRegistry registry;
  registry.defs = {testing::definition("list_work", tools::ToolKind::retrieval),
                   testing::definition("add_work_item", tools::ToolKind::action, "add (mcp)"),
                   testing::definition("update_work_item", tools::ToolKind::action),
                   testing::definition("notify", tools::ToolKind::action)};
  ConsentDecision changes = ConsentDecision::make(true, true, false, "x", true);
  auto added = changes.listChangeDefinitions(registry, tools::ToolCaller::mcp, {registry.defs[1]});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name, "update_work_item");
  EXPECT_EQ(changes.listChangeDefinitions(registry, tools::ToolCaller::mcp, {})[0].description,
            "add (mcp)");
  EXPECT_EQ(changes.listChangeDefinitions(registry, tools::ToolCaller::cli, {})[0].description,
            "plain add_work_item");
  EXPECT_TRUE(ConsentDecision::make(true, true, false, "x", false)
                  .listChangeDefinitions(registry, tools::ToolCaller::mcp, {})
                  .empty());
  ConsentDecision readOnly = ConsentDecision::make(true, true, true, "x", false);
  EXPECT_EQ(readOnly.actionRefusal("list_work", registry, "no"), std::nullopt);
  EXPECT_EQ(readOnly.actionRefusal("unknown", registry, "no"), std::nullopt);
  EXPECT_EQ(readOnly.actionRefusal("add_work_item", registry, "no"),
            tools::ToolResult::failure(tools::ToolErrorCode::notPermitted,
                                       tools::WorkTools::listChangeRefusal));
  EXPECT_EQ(changes.actionRefusal("add_work_item", registry, "no"), std::nullopt);
  EXPECT_EQ(changes.actionRefusal("notify", registry, "no"),
            tools::ToolResult::failure(tools::ToolErrorCode::notPermitted, "no"));
}

TEST(MCPSetup, HelpText) {
  setenv("TAVREL_SUPPORT_DIR", "/tmp/support here", 1);
  std::string help = MCPSetup::help("0.1.0");
  unsetenv("TAVREL_SUPPORT_DIR");
  EXPECT_TRUE(
      help.starts_with("tavrel-mcp 0.1.0 \u2014 MCP stdio server for Tavrel's screen memory.\n\n"));
  EXPECT_TRUE(help.ends_with("\n\nOnly JSON-RPC goes to stdout. Diagnostics go to stderr."));
  EXPECT_NE(help.find("                    Default: /tmp/support here/tavrel.sock\n  "
                      "--allow-control   Re-issue"),
            std::string::npos);
  EXPECT_NE(help.find("SETUP \u2014 Claude Code\n  claude mcp add tavrel -- "
                      "/Applications/Tavrel.app/Contents/Helpers/tavrel-mcp\n\n"),
            std::string::npos);
  EXPECT_NE(
      help.find(
          "(JSON)\n  {\n    \"mcpServers\": {\n      \"tavrel\": {\n        \"command\": "
          "\"/Applications/Tavrel.app/Contents/Helpers/tavrel-mcp\"\n      }\n    }\n  }\n\n"),
      std::string::npos);
}

}  // namespace
}  // namespace tavrel::localapi
