#include "tools/tool_values.h"

#include <gtest/gtest.h>

#include "tools/tool_registry_interface.h"
#include "tools/work_tools.h"

namespace tavrel::tools {
namespace {

ToolDefinition def(std::string name, ToolKind kind, bool open = false,
                   std::optional<std::string> mcp = std::nullopt) {
  ToolDefinition d;
  d.name = std::move(name);
  d.description = "plain " + d.name;
  d.mcpDescription = std::move(mcp);
  d.inputSchema = object({{"type", "object"}});
  d.kind = kind;
  d.openToEveryClient = open;
  return d;
}

TEST(ToolDefinition, McpViewAndJSONForm) {
  ToolDefinition plain = def("a", ToolKind::retrieval);
  EXPECT_EQ(plain.mcpView(), plain);
  ToolDefinition withMcp = def("b", ToolKind::control, false, "for agents");
  EXPECT_EQ(withMcp.mcpView().description, "for agents");
  EXPECT_EQ(withMcp.mcpView().mcpDescription, "for agents");

  std::string text = encoded(withMcp.toJSON());
  EXPECT_EQ(
      text,
      R"({"description":"plain b","inputSchema":{"type":"object"},"isRecord":false,)"
      R"("kind":"control","name":"b","openToEveryClient":false,"requiresConfirmation":false})");
  ToolDefinition back = ToolDefinition::fromJSON(withMcp.toJSON());
  EXPECT_EQ(back.mcpDescription, std::nullopt);
  back.mcpDescription = withMcp.mcpDescription;
  EXPECT_EQ(back, withMcp);

  ToolDefinition noFlags = ToolDefinition::fromJSON(
      decode(R"({"name":"n","description":"d","inputSchema":{},"kind":"action"})"));
  EXPECT_FALSE(noFlags.isRecord);
  EXPECT_EQ(noFlags.kind, ToolKind::action);
  for (const char* bad : {R"({"name":"n","description":"d","inputSchema":{}})",
                          R"({"name":"n","description":"d","inputSchema":{},"kind":"other"})",
                          R"({"description":"d","inputSchema":{},"kind":"action"})", "[]"}) {
    EXPECT_THROW(ToolDefinition::fromJSON(decode(bad)), DefinitionError) << bad;
  }
}

TEST(ToolValues, WordsReadExactly) {
  EXPECT_EQ(wordOf(ToolErrorCode::notBuiltYet), "not_built_yet");
  EXPECT_EQ(toolErrorCodeNamed("internal_error"), ToolErrorCode::internalError);
  EXPECT_EQ(toolErrorCodeNamed("Internal_error"), std::nullopt);
  EXPECT_EQ(toolKindNamed("action"), ToolKind::action);
  EXPECT_EQ(toolCallerNamed("cli"), ToolCaller::cli);
}

TEST(ToolResult, AccessorsAndEquality) {
  ToolResult ok = ToolResult::success(ToolJSON(1), "one");
  EXPECT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.errorCode(), std::nullopt);
  EXPECT_EQ(ToolResult::needsConfirmation("p").errorCode(), std::nullopt);
  ToolResult failed = ToolResult::failure(ToolErrorCode::notFound, "gone");
  EXPECT_EQ(failed.payloadIfSuccess(), nullptr);
  EXPECT_EQ(failed.errorCode(), ToolErrorCode::notFound);
  EXPECT_EQ(failed, ToolResult::failure(ToolErrorCode::notFound, "gone"));
  EXPECT_NE(failed, ToolResult::failure(ToolErrorCode::storage, "gone"));
}

TEST(ToolContext, PermissionDefaults) {
  auto mcp = ToolContext::make(ToolCaller::mcp, 0, true, 100, std::nullopt, false, true);
  EXPECT_FALSE(mcp.allowControlTools);
  EXPECT_FALSE(mcp.allowListChanges);
  auto cli = ToolContext::make(ToolCaller::cli, 0, true, 100, std::nullopt, false, true);
  EXPECT_TRUE(cli.allowControlTools);
  EXPECT_TRUE(cli.allowListChanges);
  auto granted = ToolContext::make(ToolCaller::mcp, 0, true, 100, true, false, true);
  EXPECT_TRUE(granted.allowListChanges);
  auto assistant = ToolContext::make(ToolCaller::assistant, 0, true, 100, false, false, true, {},
                                     std::nullopt, true);
  EXPECT_FALSE(assistant.allowControlTools);
  EXPECT_TRUE(assistant.allowListChanges);
}

class FixedRegistry : public ToolRegistryInterface {
 public:
  std::vector<ToolDefinition> definitions() const override {
    return {def("r", ToolKind::retrieval, false, "r for agents"), def("c", ToolKind::control),
            def("o", ToolKind::control, true, "o for agents"), def("a", ToolKind::action)};
  }
  ToolResult invoke(const ToolCallRequest&, const ToolContext&) override {
    return ToolResult::success(ToolJSON(), "");
  }
};

std::vector<std::string> names(const std::vector<ToolDefinition>& defs) {
  std::vector<std::string> out;
  for (const auto& d : defs) out.push_back(d.name + ":" + d.description);
  return out;
}

TEST(ToolRegistryInterface, DefinitionsForEachCaller) {
  FixedRegistry registry;
  using V = std::vector<std::string>;
  EXPECT_EQ(names(registry.definitionsFor(ToolCaller::assistant)),
            (V{"r:plain r", "c:plain c", "o:plain o", "a:plain a"}));
  EXPECT_EQ(names(registry.definitionsFor(ToolCaller::cli)),
            (V{"r:plain r", "c:plain c", "o:plain o"}));
  EXPECT_EQ(names(registry.definitionsFor(ToolCaller::mcp)),
            (V{"r:r for agents", "o:o for agents"}));
  EXPECT_EQ(registry.definition("c")->kind, ToolKind::control);
  EXPECT_EQ(registry.definition("zzz"), std::nullopt);
}

TEST(WorkTools, ListChangeNames) {
  EXPECT_EQ(
      WorkTools::listChangeNames(),
      (std::set<std::string>{"add_work_item", "update_work_item", "push_status", "end_session"}));
  EXPECT_FALSE(WorkTools::listChangeNames().count("list_work"));
}

}  // namespace
}  // namespace tavrel::tools
