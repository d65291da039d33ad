// The MCP bridge over a scripted backend: message handling, degraded mode and recovery, the
// texts of tool results and failures, the task-list resource and its polling.
#include "local-api/mcp_bridge.h"

#include <gtest/gtest.h>

#include "local-api/local_api_errors.h"
#include "local-api/registry_mcp_backend.h"
#include "local-api/testing.h"
#include "tools/work_tools.h"

namespace tavrel::localapi {
namespace {

using tools::ToolResult;

class ScriptedBackend : public MCPBackend {
 public:
  std::function<StatusReport()> onStatus = [] {
    return StatusReport{"7.7", true, false, std::nullopt, true, 1, 1, std::nullopt};
  };
  std::function<ToolCatalog()> onCatalog = [] { return ToolCatalog{{}, "2026-10-15"}; };
  std::function<ToolResult(const std::string&, const ToolJSON&, bool)> onCall =
      [](const std::string&, const ToolJSON& a, bool) { return ToolResult::success(a, ""); };
  bool up = true;
  std::vector<std::string> calls;

  StatusReport status() override {
    if (!up) throw LocalAPIError::notRunning();
    return onStatus();
  }
  double ping() override {
    if (!up) throw LocalAPIError::notRunning();
    return 0;
  }
  ToolCatalog toolCatalog() override {
    if (!up) throw LocalAPIError::notRunning();
    return onCatalog();
  }
  ToolResult callTool(const std::string& name, const ToolJSON& arguments, bool confirmed) override {
    calls.push_back(name + " " + tools::encoded(arguments) + (confirmed ? " confirmed" : ""));
    if (!up) throw LocalAPIError::notRunning();
    return onCall(name, arguments, confirmed);
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  MCPBridge& make(bool allowControl = false, bool listResource = true) {
    bridge = std::make_unique<MCPBridge>(
        backend, MCPBridge::Options{"tavrel", "0.1.0", allowControl, listResource},
        [this](const std::string& line) { log.push_back(line); });
    return *bridge;
  }
  std::string handle(const std::string& line) { return bridge->handle(line).value_or("<none>"); }
  // The "result" (or "error") member of a reply, as compact JSON.
  std::string resultOf(const std::string& line) {
    ToolJSON reply = tools::decode(handle(line));
    const ToolJSON* r = reply.find("result");
    return tools::encoded(r ? *r : *reply.find("error"));
  }
  std::string textOf(const std::string& line) {
    ToolJSON reply = tools::decode(handle(line));
    return reply.find("result")->find("content")->asArray()[0].find("text")->asString();
  }

  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
  std::unique_ptr<MCPBridge> bridge;
  std::vector<std::string> log;
};

TEST_F(BridgeTest, Envelopes) {
  make();
  EXPECT_EQ(handle(R"({"jsonrpc":"2.0","method":"ping"})"), "<none>");
  EXPECT_EQ(handle(R"({"id":null,"method":"tools/call","params":{"name":"x"}})"), "<none>");
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_EQ(handle(R"({"id":7,"method":"ping"})"), R"({"id":7,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(handle("nope"),
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(handle(R"([1])"), "<none>");
  EXPECT_EQ(handle(R"({"id":"x","method":3})"),
            R"({"error":{"code":-32600,"message":"missing method"},"id":"x","jsonrpc":"2.0"})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"tools/Call"})"),
            R"({"code":-32601,"message":"unknown method 'tools\/Call'"})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"prompts/list"})"), R"({"prompts":[]})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/templates/list"})"),
            R"({"resourceTemplates":[]})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"tools/call","params":{"name":"","arguments":3}})"),
            R"({"code":-32602,"message":"params.name is required"})");
  EXPECT_EQ(
      resultOf(
          R"({"id":1,"method":"tools/call","params":{"name":"tavrel_status","arguments":[]}})"),
      R"({"code":-32602,"message":"params.arguments must be an object"})");
}

TEST_F(BridgeTest, Initialize) {
  make(false, false);
  ToolJSON r = tools::decode(
      resultOf(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})"));
  EXPECT_EQ(r.find("protocolVersion")->asString(), "2025-03-26");
  EXPECT_EQ(tools::encoded(*r.find("capabilities")), R"({"tools":{"listChanged":true}})");
  EXPECT_EQ(tools::encoded(*r.find("serverInfo")), R"({"name":"tavrel","version":"7.7"})");
  EXPECT_TRUE(log.empty());
  r = tools::decode(
      resultOf(R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"));
  EXPECT_EQ(r.find("protocolVersion")->asString(), "2025-11-25");
  EXPECT_EQ(log, std::vector<std::string>{
                     "client requested an unsupported MCP version; answering with 2025-11-25"});
  backend->up = false;
  r = tools::decode(resultOf(R"({"id":1,"method":"initialize","params":{"protocolVersion":5}})"));
  EXPECT_EQ(r.find("protocolVersion")->asString(), "2025-11-25");
  EXPECT_EQ(r.find("serverInfo")->find("version")->asString(), "0.1.0");
  EXPECT_FALSE(bridge->isDegraded());
  EXPECT_EQ(log.size(), 1u);
  const std::string& text = r.find("instructions")->asString();
  EXPECT_EQ(text.find('\n', text.size() - 1), std::string::npos);
  EXPECT_NE(text.find("\"who is Maria\"), whenever"), std::string::npos);
}

TEST_F(BridgeTest, DegradedModeAndRecovery) {
  make();
  backend->up = false;
  ToolJSON list = tools::decode(resultOf(R"({"id":1,"method":"tools/list"})"));
  ASSERT_EQ(list.find("tools")->asArray().size(), 1u);
  EXPECT_EQ(list.find("tools")->asArray()[0].find("name")->asString(), "tavrel_status");
  EXPECT_TRUE(bridge->isDegraded());
  EXPECT_EQ(log.back(), "tools/list: not_running; exporting the fallback tool only");
  EXPECT_FALSE(bridge->checkRecovered());
  backend->up = true;
  EXPECT_TRUE(bridge->checkRecovered());
  EXPECT_FALSE(bridge->checkRecovered());
  EXPECT_EQ(log.back(), "Tavrel.app is up; telling the client the tool list changed");
  // The status tool answers in either mode.
  EXPECT_EQ(
      textOf(R"({"id":1,"method":"tools/call","params":{"name":"tavrel_status"}})"),
      R"({"app_version":"7.7","capturing":true,"paused":false,"permission_granted":true,"session_count":1,"snapshot_count":1})");
}

TEST_F(BridgeTest, ToolsListPublishesNameDescriptionSchemaAndMeta) {
  backend->onCatalog = [] {
    tools::ToolDefinition d = testing::definition("list_work", tools::ToolKind::retrieval);
    d.requiresConfirmation = true;
    return ToolCatalog{{d}, "2026-10-15"};
  };
  make();
  EXPECT_EQ(
      resultOf(R"({"id":1,"method":"tools/list"})"),
      R"({"_meta":{"tavrel":{"schema_version":"2026-10-15"}},"tools":[{"description":"plain list_work","inputSchema":{"type":"object"},"name":"list_work"}]})");
}

TEST_F(BridgeTest, ToolResultTexts) {
  make();
  backend->onCall = [](const std::string& name, const ToolJSON&, bool) {
    if (name == "a") return ToolResult::success(tools::object({{"z", 1}, {"a", "x/y"}}), "ignored");
    if (name == "b") return ToolResult::failure(tools::ToolErrorCode::notPermitted, "no");
    if (name == "c") return ToolResult::needsConfirmation("Sure?");
    throw LocalAPIError::timeout();
  };
  EXPECT_EQ(resultOf(R"({"id":1,"method":"tools/call","params":{"name":"a"}})"),
            R"({"content":[{"text":"{\"a\":\"x\\\/y\",\"z\":1}","type":"text"}],"isError":false})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"tools/call","params":{"name":"b"}})"),
            R"({"content":[{"text":"not_permitted: no","type":"text"}],"isError":true})");
  EXPECT_EQ(
      textOf(R"({"id":1,"method":"tools/call","params":{"name":"c"}})"),
      "Sure?\n\nTavrel did not run this tool. Control tools (pause, exclusions, deletion) need the "
      "user's confirmation in the Tavrel app, and this client must also have been granted control "
      "tools in Settings \u2192 Integrations. Ask the user.");
  EXPECT_EQ(textOf(R"({"id":1,"method":"tools/call","params":{"name":"list_work"}})"),
            "tavrel: the Tavrel local API did not answer in time");
  EXPECT_EQ(log.back(), "tools/call list_work: timeout");
  textOf(R"({"id":1,"method":"tools/call","params":{"name":"secret_tool_name"}})");
  EXPECT_EQ(log.back(), "tools/call other: timeout");
  backend->up = false;
  EXPECT_EQ(textOf(R"({"id":1,"method":"tools/call","params":{"name":"x"}})"),
            MCPBridge::fallbackText);
  EXPECT_EQ(log.back(), "tools/call other: not_running");

  make(true);
  backend->up = true;
  EXPECT_EQ(
      textOf(R"({"id":1,"method":"tools/call","params":{"name":"c"}})"),
      "Sure?\n\n--allow-control asked Tavrel to run this, and Tavrel still wants the user's answer "
      "in "
      "the app: a client's flag is a request, not the user's approval. Ask the user to confirm in "
      "Tavrel, then call the tool again.");
  EXPECT_EQ(backend->calls.back(), "c {} confirmed");
}

TEST_F(BridgeTest, ListResource) {
  std::vector<std::optional<ToolJSON>> revisions;  // scripted answers of the poll
  backend->onCatalog = [] {
    return ToolCatalog{{testing::definition("wait_for_list_change", tools::ToolKind::retrieval)},
                       "v"};
  };
  ToolJSON nextPayload = tools::object({{"list_rev", 5}});
  backend->onCall = [&](const std::string&, const ToolJSON& args, bool) {
    if (args.find("include_list")) {
      return ToolResult::success(
          tools::object({{"list_rev", 1}, {"list", tools::object({{"b", 1}, {"a", "/"}})}}), "");
    }
    return ToolResult::success(nextPayload, "");
  };
  make();
  EXPECT_EQ(
      resultOf(R"({"id":1,"method":"resources/list"})"),
      R"({"resources":[{"description":"The user's task list as Tavrel keeps it (tavrel.list\/1 JSON). Subscribe to hear when it changes.","mimeType":"application\/json","name":"list","title":"The user's list","uri":"tavrel:\/\/list"}]})");
  EXPECT_EQ(
      resultOf(R"({"id":1,"method":"resources/read","params":{"uri":"tavrel://list"}})"),
      R"({"contents":[{"mimeType":"application\/json","text":"{\"a\":\"\\\/\",\"b\":1}","uri":"tavrel:\/\/list"}]})");
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/read","params":{"uri":"tavrel://list/"}})"),
            R"({"code":-32002,"message":"unknown resource"})");
  EXPECT_EQ(bridge->pollSubscription(), std::nullopt);
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/subscribe","params":{"uri":"tavrel://list"}})"),
            "{}");
  EXPECT_EQ(bridge->pollSubscription(), std::nullopt);  // learns 5
  EXPECT_EQ(backend->calls.back(), R"(wait_for_list_change {"since_rev":0,"timeout":0})");
  EXPECT_EQ(bridge->pollSubscription(), std::nullopt);  // 5 again
  EXPECT_EQ(backend->calls.back(), R"(wait_for_list_change {"since_rev":5,"timeout":0})");
  nextPayload = tools::object({{"list_rev", 6.0}});
  EXPECT_EQ(bridge->pollSubscription(), std::string(MCPBridge::listUpdatedNotification));
  nextPayload = tools::object({{"list_rev", 4}});
  EXPECT_EQ(bridge->pollSubscription(), std::nullopt);
  nextPayload = tools::object({{"list_rev", 4.5}});
  EXPECT_EQ(bridge->pollSubscription(), std::nullopt);
  nextPayload = tools::object({{"list_rev", 5}});
  EXPECT_EQ(bridge->pollSubscription(), std::string(MCPBridge::listUpdatedNotification));
  EXPECT_EQ(
      resultOf(R"({"id":1,"method":"resources/unsubscribe","params":{"uri":"tavrel://list"}})"),
      "{}");
  EXPECT_FALSE(bridge->isSubscribed());

  backend->onCall = [](const std::string&, const ToolJSON&, bool) {
    return ToolResult::success(tools::object({{"list", ToolJSON(json::Array{})}}), "");
  };
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/read","params":{"uri":"tavrel://list"}})"),
            R"({"code":-32603,"message":"the list could not be read"})");
  backend->up = false;
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/list"})"), R"({"resources":[]})");
  EXPECT_EQ(tools::decode(
                resultOf(R"({"id":1,"method":"resources/read","params":{"uri":"tavrel://list"}})"))
                .find("message")
                ->asString(),
            MCPBridge::fallbackText);
  EXPECT_EQ(log.back(), "resources/read: not_running");
  make(false, false);
  EXPECT_EQ(resultOf(R"({"id":1,"method":"resources/subscribe","params":{"uri":"tavrel://list"}})"),
            R"({"code":-32002,"message":"unknown resource"})");
}

TEST(RegistryMCPBackend, CatalogAndCallsUnderTheDecision) {
  auto registry = std::make_shared<testing::FakeRegistry>();
  registry->defs = {
      testing::definition("r", tools::ToolKind::retrieval, "r for agents"),
      testing::definition("c", tools::ToolKind::control),
      testing::definition("confirm_me", tools::ToolKind::control),
      testing::definition("notify", tools::ToolKind::action),
      testing::definition("add_work_item", tools::ToolKind::action, "add for agents")};
  registry->defs[2].requiresConfirmation = true;
  registry->defs[1].openToEveryClient = true;
  auto names = [](const ToolCatalog& c) {
    std::vector<std::string> out;
    for (const auto& d : c.tools) out.push_back(d.name + ":" + d.description);
    return out;
  };
  auto status = [] { return StatusReport{}; };
  RegistryMCPBackend readOnly(registry, ConsentDecision::make(true, false, false, "l"), status,
                              [] { return int64_t{9}; });
  EXPECT_EQ(names(readOnly.toolCatalog()),
            (std::vector<std::string>{"r:r for agents", "c:plain c"}));
  EXPECT_EQ(readOnly.toolCatalog().schemaVersion, "2026-10-15");
  RegistryMCPBackend granted(registry, ConsentDecision::make(true, true, true, "l"), status,
                             [] { return int64_t{9}; });
  EXPECT_EQ(names(granted.toolCatalog()),
            (std::vector<std::string>{"r:r for agents", "c:plain c", "confirm_me:plain confirm_me",
                                      "add_work_item:add for agents"}));
  EXPECT_EQ(granted.callTool("notify", ToolJSON(1), true),
            ToolResult::failure(tools::ToolErrorCode::notPermitted,
                                "action tools are not available over HTTP"));
  EXPECT_EQ(
      readOnly.callTool("add_work_item", tools::object(), false),
      ToolResult::failure(tools::ToolErrorCode::notPermitted, tools::WorkTools::listChangeRefusal));
  granted.callTool("confirm_me", tools::object(), true);
  EXPECT_FALSE(registry->requests().back().confirmed);
  EXPECT_FALSE(registry->contexts().back().confirmed);
  granted.callTool("c", tools::object(), true);
  EXPECT_TRUE(registry->requests().back().confirmed);
  EXPECT_EQ(registry->contexts().back().now, 9);
  EXPECT_EQ(registry->contexts().back().peer, std::nullopt);
  RegistryMCPBackend failing(
      registry, ConsentDecision::denied(), []() -> StatusReport { throw LocalAPIError::timeout(); },
      [] { return int64_t{0}; });
  EXPECT_EQ(failing.ping(), 0);
}

}  // namespace
}  // namespace tavrel::localapi
