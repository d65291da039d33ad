#include "tools/tool_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "store/store_errors.h"
#include "tools/schema.h"
#include "tools/work_tools.h"

namespace tavrel::tools {
namespace {

// A tool that answers what its body gives and remembers how it was called.
class ScriptedTool : public MemoryTool {
 public:
  using Body = std::function<ToolResult(const ToolJSON&, const ToolContext&)>;
  ScriptedTool(ToolDefinition definition, Body body)
      : definition_(std::move(definition)), body_(std::move(body)) {}
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override {
    ++calls;
    return body_(arguments, context);
  }
  void denied(const ToolJSON& arguments, const ToolContext& context) override {
    deniedWith.emplace_back(arguments, context);
  }

  std::atomic<int> calls = 0;
  std::vector<std::pair<ToolJSON, ToolContext>> deniedWith;

 private:
  ToolDefinition definition_;
  Body body_;
};

ToolDefinition definitionOf(std::string name, ToolKind kind, ToolJSON schema = Schema::none(),
                            bool open = false) {
  ToolDefinition d;
  d.name = std::move(name);
  d.description = "Reads " + d.name + ".";
  d.mcpDescription = "For agents: " + d.name + ".";
  d.inputSchema = std::move(schema);
  d.kind = kind;
  d.requiresConfirmation = kind == ToolKind::control;
  d.openToEveryClient = open;
  return d;
}

ToolResult echo(const ToolJSON& arguments, const ToolContext& context) {
  return ToolResult::success(object({{"arguments", arguments},
                                     {"caller", std::string(wordOf(context.caller))},
                                     {"confirmed", context.confirmed}}),
                             "ok");
}

std::shared_ptr<ScriptedTool> tool(ToolDefinition d,
                                   ScriptedTool::Body body = ScriptedTool::Body(echo)) {
  return std::make_shared<ScriptedTool>(std::move(d), std::move(body));
}

ToolJSON searchSchema() {
  return Schema::object(
      {{"query", Schema::string("Words.", std::nullopt, std::nullopt, 1)},
       {"limit", object({{"type", "integer"}, {"minimum", 1}, {"maximum", 50}, {"default", 10}})},
       {"period", Schema::string("Period.", std::nullopt, std::vector<std::string>{"day", "week"})},
       {"tags", Schema::integerArray("Tags.", 0)},
       {"filter", object({{"type", "object"}})},
       {"full", Schema::boolean("Full.")},
       {"ratio", object({{"type", "number"}})}},
      {"query"});
}

// A catalogue with one tool of each kind of interest.
struct Catalogue {
  std::shared_ptr<ScriptedTool> search =
      tool(definitionOf("search_memory", ToolKind::retrieval, searchSchema()));
  std::shared_ptr<ScriptedTool> pause = tool(definitionOf("pause_capture", ToolKind::control));
  std::shared_ptr<ScriptedTool> addItem = tool(definitionOf("add_work_item", ToolKind::action));
  std::shared_ptr<ScriptedTool> tag = tool(definitionOf("tag_item", ToolKind::action));
  std::shared_ptr<ScriptedTool> status =
      tool(definitionOf("show_status", ToolKind::control, Schema::none(), true));
  std::vector<ToolTrace> traces;
  std::mutex mutex;

  ToolRegistry registry() {
    return ToolRegistry({search, pause, addItem, tag, status}, [this](const ToolTrace& t) {
      std::lock_guard lock(mutex);
      traces.push_back(t);
    });
  }
};

ToolContext contextFor(ToolCaller caller, std::optional<bool> control = std::nullopt,
                       std::optional<bool> listChanges = std::nullopt) {
  return ToolContext::make(caller, 1'000'000, false, 60000, control, false, true, {}, std::nullopt,
                           listChanges);
}

ToolCallRequest request(std::string name, ToolCaller caller, ToolJSON arguments = nullptr,
                        bool confirmed = false) {
  return ToolCallRequest{std::move(name), std::move(arguments), caller, confirmed};
}

std::vector<std::string> definitionNames(const std::vector<ToolDefinition>& definitions) {
  std::vector<std::string> out;
  for (const ToolDefinition& d : definitions) out.push_back(d.name);
  return out;
}

constexpr ToolCaller kAssistant = ToolCaller::assistant;
constexpr ToolCaller kMcp = ToolCaller::mcp;
constexpr ToolCaller kCli = ToolCaller::cli;

TEST(ToolRegistry, CallerKindPermissionMatrix) {
  const std::string refusedPause = "pause_capture is a control tool and is not enabled for this ";
  struct Case {
    ToolCaller contextCaller;
    std::optional<bool> control;
    std::optional<bool> listChanges;
    ToolCaller requestCaller;
    const char* tool;
    std::string refusal;  // "" when the tool runs
  };
  const Case cases[] = {
      // Defaults: mcp reads only; assistant and cli run everything.
      {kMcp, {}, {}, kMcp, "search_memory", ""},
      {kMcp, {}, {}, kMcp, "pause_capture", refusedPause + "mcp client"},
      {kMcp,
       {},
       {},
       kMcp,
       "tag_item",
       "tag_item is a action tool and is not enabled for this mcp "
       "client"},
      {kMcp, {}, {}, kMcp, "add_work_item", WorkTools::listChangeRefusal},
      {kMcp, {}, {}, kMcp, "show_status", ""},
      {kAssistant, {}, {}, kAssistant, "pause_capture", ""},
      {kAssistant, {}, {}, kAssistant, "add_work_item", ""},
      {kCli, {}, {}, kCli, "pause_capture", ""},
      {kCli, {}, {}, kCli, "add_work_item", ""},
      {kCli, {}, {}, kCli, "tag_item", ""},
      // Permissions given explicitly.
      {kMcp, true, false, kMcp, "pause_capture", ""},
      {kMcp, true, false, kMcp, "add_work_item", WorkTools::listChangeRefusal},
      {kMcp, false, true, kMcp, "add_work_item", ""},
      {kMcp, false, true, kMcp, "tag_item",
       "tag_item is a action tool and is not enabled for this "
       "mcp client"},
      {kAssistant, false, false, kAssistant, "pause_capture", refusedPause + "assistant client"},
      {kAssistant, false, false, kAssistant, "add_work_item",
       "add_work_item is a action tool and is not enabled for this assistant client"},
      {kAssistant, false, false, kAssistant, "show_status", ""},
      {kCli, false, std::nullopt, kCli, "pause_capture", refusedPause + "cli client"},
      // A request whose caller differs from its context's is judged with that caller's
      // defaults: the context's permissions are not lent to it.
      {kAssistant, true, true, kMcp, "pause_capture", refusedPause + "mcp client"},
      {kAssistant, true, true, kMcp, "add_work_item", WorkTools::listChangeRefusal},
      {kMcp, false, false, kCli, "pause_capture", ""},
      {kMcp, false, false, kAssistant, "add_work_item", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wordOf(c.contextCaller)) + " context, " +
                 std::string(wordOf(c.requestCaller)) + " request, " + c.tool);
    Catalogue catalogue;
    ToolJSON arguments =
        std::string(c.tool) == "search_memory" ? object({{"query", "x"}}) : nullptr;
    ToolResult r =
        catalogue.registry().invoke(request(c.tool, c.requestCaller, arguments),
                                    contextFor(c.contextCaller, c.control, c.listChanges));
    ASSERT_EQ(catalogue.traces.size(), 1u);
    EXPECT_EQ(catalogue.traces[0].name, c.tool);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r.isSuccess()) << r.message;
      EXPECT_EQ(*r.payload.find("caller"), ToolJSON(std::string(wordOf(c.requestCaller))));
      EXPECT_EQ(catalogue.traces[0].resultKind, "success");
    } else {
      EXPECT_EQ(r, ToolResult::failure(ToolErrorCode::notPermitted, c.refusal));
      EXPECT_EQ(catalogue.traces[0].resultKind, "failure:not_permitted");
      EXPECT_EQ(catalogue.traces[0].resultSize, 0);
      // A refused call runs nothing.
      for (auto* t : {&catalogue.pause, &catalogue.addItem, &catalogue.tag}) {
        EXPECT_EQ((*t)->calls, 0);
      }
    }
  }
}

TEST(ToolRegistry, UnknownToolListsOnlyWhatTheCallerSees) {
  Catalogue catalogue;
  ToolRegistry registry = catalogue.registry();
  struct Case {
    ToolCaller caller;
    const char* available;
  };
  const Case cases[] = {
      {kMcp, "search_memory, show_status"},
      {kCli, "search_memory, pause_capture, show_status"},
      {kAssistant, "search_memory, pause_capture, add_work_item, tag_item, show_status"},
  };
  for (const Case& c : cases) {
    // The context's caller does not widen the list: the request's caller decides.
    ToolResult r = registry.invoke(request("forget_all", c.caller, object({{"q", "secret"}})),
                                   contextFor(kAssistant));
    EXPECT_EQ(r, ToolResult::failure(
                     ToolErrorCode::unknownTool,
                     std::string("unknown tool 'forget_all'. Available: ") + c.available));
  }
  ASSERT_EQ(catalogue.traces.size(), 3u);
  EXPECT_EQ(catalogue.traces[0].name, "forget_all");
  EXPECT_EQ(catalogue.traces[0].argumentsSummary, "");
  EXPECT_EQ(catalogue.traces[0].resultKind, "failure:unknown_tool");

  ToolRegistry empty({});
  EXPECT_EQ(empty.invoke(request("x", kMcp), contextFor(kMcp)).message,
            "unknown tool 'x'. Available: ");
}

TEST(ToolRegistry, ValidatesBeforeRunningAndHandsTheToolTheNormalisedArguments) {
  Catalogue catalogue;
  ToolRegistry registry = catalogue.registry();
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {R"({"query":"x","limit":80})", "limit: must be at most 50, got 80"},
      {R"({"query":"x","limit":101})", "limit: must be at most 50, got 101"},
      {R"({"limit":5})", "query: is required"},
      {R"([1,2])", "arguments: expected a JSON object"},
      {R"({"q":"x"})",
       "q: unknown field (allowed: filter, full, limit, period, query, ratio, tags)"},
  };
  for (const Case& c : cases) {
    ToolResult r =
        registry.invoke(request("search_memory", kMcp, decode(c.arguments)), contextFor(kMcp));
    EXPECT_EQ(r, ToolResult::failure(ToolErrorCode::invalidArguments, c.message));
  }
  EXPECT_EQ(catalogue.search->calls, 0);
  EXPECT_EQ(catalogue.traces.back().resultKind, "failure:invalid_arguments");

  ToolResult ok = registry.invoke(request("search_memory", kMcp, decode(R"({"query":"x"})"), true),
                                  contextFor(kMcp));
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_EQ(encoded(ok.payload),
            R"({"arguments":{"limit":10,"query":"x"},"caller":"mcp","confirmed":true})");
  EXPECT_EQ(catalogue.traces.back().resultSize, static_cast<int64_t>(encodedByteCount(ok.payload)));
}

TEST(ToolRegistry, WhatAToolThrowsBecomesAFailure) {
  auto throwsStore =
      tool(definitionOf("get_call", ToolKind::retrieval),
           [](const ToolJSON&, const ToolContext&) -> ToolResult {
             throw store::StoreError::storageUnavailable("/home/u/db.sqlite", "gone");
           });
  auto throwsOther = tool(definitionOf("read_session", ToolKind::retrieval),
                          [](const ToolJSON&, const ToolContext&) -> ToolResult {
                            throw std::logic_error("private words");
                          });
  auto asks = tool(definitionOf("delete_memory", ToolKind::control),
                   [](const ToolJSON&, const ToolContext& c) {
                     return c.confirmed ? ToolResult::success(object(), "deleted")
                                        : ToolResult::needsConfirmation("Delete 3 snapshots?");
                   });
  std::vector<ToolTrace> traces;
  ToolRegistry registry({throwsStore, throwsOther, asks},
                        [&](const ToolTrace& t) { traces.push_back(t); });
  EXPECT_EQ(registry.invoke(request("get_call", kCli), contextFor(kCli)),
            ToolResult::failure(ToolErrorCode::storage, "get_call: storage unavailable"));
  EXPECT_EQ(registry.invoke(request("read_session", kCli), contextFor(kCli)),
            ToolResult::failure(ToolErrorCode::internalError, "read_session: std::exception"));
  // The registry does not look at requiresConfirmation; the tool answers for itself.
  EXPECT_EQ(registry.invoke(request("delete_memory", kCli), contextFor(kCli)),
            ToolResult::needsConfirmation("Delete 3 snapshots?"));
  EXPECT_TRUE(
      registry.invoke(request("delete_memory", kCli, nullptr, true), contextFor(kCli)).isSuccess());
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0].resultKind, "failure:storage");
  EXPECT_EQ(traces[1].resultKind, "failure:internal_error");
  EXPECT_EQ(traces[2].resultKind, "needs_confirmation");
  EXPECT_EQ(traces[3].resultKind, "success");
  EXPECT_EQ(traces[3].resultSize, 2);
  EXPECT_GE(traces[3].durationMs, 0);

  // Without an observer nothing is traced and the result is the same.
  EXPECT_EQ(registry.reportingTraces({}).invoke(request("get_call", kCli), contextFor(kCli)).code,
            ToolErrorCode::storage);
  EXPECT_EQ(traces.size(), 4u);
  // An observer that throws does not turn the call into an error.
  ToolRegistry throwing = registry.reportingTraces([](const ToolTrace&) { throw 1; });
  EXPECT_TRUE(
      throwing.invoke(request("delete_memory", kCli, nullptr, true), contextFor(kCli)).isSuccess());
}

TEST(ToolTrace, SummaryCarriesNoArgumentText) {
  ToolJSON schema = searchSchema();
  struct Case {
    const char* arguments;
    const char* summary;
  };
  const Case cases[] = {
      {R"({"query":"budget review","limit":5,"tags":[1,2]})", "limit=5 query=<13 chars> tags=[2]"},
      {R"({"query":"caf\u00e9 \ud83d\udc4d\ud83c\udffd"})", "query=<6 chars>"},
      {R"({"period":"week","full":true,"ratio":2,"filter":{"a":1},"zz":null})",
       "filter={\u2026} full=true period=week ratio=2 zz=null"},
      {R"({"ratio":2.0,"other":0.25})", "other=0.25 ratio=2.0"},
      // A value the enum does not list is counted, not shown.
      {R"({"period":"my bank password"})", "period=<16 chars>"},
      {R"({"Z":1,"a":2,"\u00e9":3})", "Z=1 a=2 \u00e9=3"},
      {R"({})", ""},
      {R"(null)", ""},
      {R"(["query"])", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolTrace::summarize(decode(c.arguments), schema), c.summary) << c.arguments;
  }

  // Through the registry, a refused call is summarised the same way.
  Catalogue catalogue;
  catalogue.registry().invoke(
      request("search_memory", kMcp, decode(R"({"query":"budget review","limit":99})")),
      contextFor(kMcp));
  ASSERT_EQ(catalogue.traces.size(), 1u);
  EXPECT_EQ(catalogue.traces[0].argumentsSummary, "limit=99 query=<13 chars>");
}

TEST(ToolRegistry, ViewsAndDerivedRegistries) {
  Catalogue catalogue;
  ToolRegistry registry = catalogue.registry();
  using Names = std::vector<std::string>;
  EXPECT_EQ(definitionNames(registry.definitionsFor(kAssistant)),
            (Names{"search_memory", "pause_capture", "add_work_item", "tag_item", "show_status"}));
  EXPECT_EQ(definitionNames(registry.definitionsFor(kCli)),
            (Names{"search_memory", "pause_capture", "show_status"}));
  std::vector<ToolDefinition> mcp = registry.definitionsFor(kMcp);
  EXPECT_EQ(definitionNames(mcp), (Names{"search_memory", "show_status"}));
  EXPECT_EQ(mcp[0].description, "For agents: search_memory.");
  EXPECT_EQ(registry.definitionsFor(kCli)[0].description, "Reads search_memory.");
  // Hidden from cli's list, an action tool still runs for cli.
  EXPECT_TRUE(registry.invoke(request("add_work_item", kCli), contextFor(kCli)).isSuccess());

  // `adding` keeps names already present; none new gives the registry unchanged.
  auto second = tool(definitionOf("search_memory", ToolKind::control));
  auto fresh = tool(definitionOf("list_work", ToolKind::retrieval));
  ToolRegistry added =
      registry.adding({second, fresh, tool(definitionOf("list_work", ToolKind::control))});
  EXPECT_EQ(definitionNames(added.definitions()),
            (Names{"search_memory", "pause_capture", "add_work_item", "tag_item", "show_status",
                   "list_work", "list_work"}));
  EXPECT_EQ(added.definition("list_work")->kind, ToolKind::retrieval);
  EXPECT_EQ(registry.adding({second}).tools(), registry.tools());
  EXPECT_TRUE(added.onTrace());

  // Two tools of one name: both listed, the first found.
  ToolRegistry twice({second, catalogue.search});
  EXPECT_EQ(definitionNames(twice.definitions()), (Names{"search_memory", "search_memory"}));
  EXPECT_EQ(twice.definition("search_memory")->kind, ToolKind::control);
  EXPECT_FALSE(twice.definition("nothing"));

  EXPECT_EQ(definitionNames(registry.filtered({ToolKind::retrieval}).definitions()),
            (Names{"search_memory"}));
  ToolRegistry renamed = registry.mapping([](const std::shared_ptr<MemoryTool>& t) {
    ToolDefinition d = t->definition();
    d.name = "x_" + d.name;
    return std::shared_ptr<MemoryTool>(tool(d));
  });
  EXPECT_EQ(renamed.definitions()[0].name, "x_search_memory");
  EXPECT_TRUE(renamed.definition("x_tag_item"));
}

TEST(ToolRegistry, ReportDeniedHandsTheValidatedArguments) {
  Catalogue catalogue;
  ToolRegistry registry = catalogue.registry();
  registry.reportDenied(request("search_memory", kMcp, decode(R"({"query":"x"})"), true),
                        contextFor(kAssistant, true));
  ASSERT_EQ(catalogue.search->deniedWith.size(), 1u);
  EXPECT_EQ(encoded(catalogue.search->deniedWith[0].first), R"({"limit":10,"query":"x"})");
  EXPECT_EQ(catalogue.search->deniedWith[0].second.caller, kMcp);
  EXPECT_FALSE(catalogue.search->deniedWith[0].second.confirmed);
  // Arguments that break the schema, and unknown names, end it silently.
  registry.reportDenied(request("search_memory", kMcp, decode(R"({"limit":3})")), contextFor(kMcp));
  registry.reportDenied(request("nothing", kMcp), contextFor(kMcp));
  EXPECT_EQ(catalogue.search->deniedWith.size(), 1u);
  EXPECT_TRUE(catalogue.traces.empty());
  EXPECT_EQ(catalogue.search->calls, 0);
}

TEST(ToolRegistry, ConcurrentCallsEachTraceOnce) {
  Catalogue catalogue;
  ToolRegistry registry = catalogue.registry();
  std::vector<std::thread> threads;
  std::atomic<int> successes = 0;
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 20; ++j) {
        ToolJSON args = object({{"query", "q" + std::to_string(i)}, {"limit", j + 1}});
        if (registry.invoke(request("search_memory", kMcp, args), contextFor(kMcp)).isSuccess()) {
          ++successes;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(successes, 640);
  EXPECT_EQ(catalogue.traces.size(), 640u);
  EXPECT_EQ(catalogue.search->calls, 640);
}

}  // namespace
}  // namespace tavrel::tools
