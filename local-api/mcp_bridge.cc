#include "local-api/mcp_bridge.h"

#include "local-api/local_api_errors.h"
#include "platform/platform_errors.h"

namespace tavrel::localapi {

using tools::ToolResult;

namespace {

const char* const kConfirmWithoutControl =
    "\n\nTavrel did not run this tool. Control tools (pause, exclusions, deletion) need the "
    "user's confirmation in the Tavrel app, and this client must also have been granted "
    "control tools in Settings \u2192 Integrations. Ask the user.";
const char* const kConfirmWithControl =
    "\n\n--allow-control asked Tavrel to run this, and Tavrel still wants the user's answer in "
    "the app: a client's flag is a request, not the user's approval. Ask the user to confirm "
    "in Tavrel, then call the tool again.";

std::string success(const ToolJSON& id, ToolJSON result) {
  return tools::jsonString(
      tools::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

std::string failure(const ToolJSON& id, int64_t code, const std::string& message) {
  return tools::jsonString(
      tools::object({{"jsonrpc", "2.0"},
                     {"id", id},
                     {"error", tools::object({{"code", code}, {"message", message}})}}));
}

// An empty reply (an encoding that failed) is no reply.
std::optional<std::string> reply(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

ToolJSON fallbackTool() {
  return tools::object({{"name", MCPBridge::fallbackToolName},
                        {"description", MCPBridge::fallbackText},
                        {"inputSchema", tools::object({{"type", "object"},
                                                       {"properties", tools::object()},
                                                       {"additionalProperties", false}})}});
}

const ToolJSON& listResource() {
  static const ToolJSON resource = tools::object(
      {{"uri", MCPBridge::listResourceURI},
       {"name", "list"},
       {"title", "The user's list"},
       {"description",
        "The user's task list as Tavrel keeps it (tavrel.list/1 JSON). Subscribe to hear when "
        "it changes."},
       {"mimeType", "application/json"}});
  return resource;
}

bool isListURI(const ToolJSON& params) {
  const ToolJSON* uri = params.find("uri");
  return uri && uri->isString() && uri->asString() == MCPBridge::listResourceURI;
}

}  // namespace

const char* const MCPBridge::fallbackText =
    "Tavrel.app is not running, so its screen memory is unavailable and no memory tools are "
    "exported right now. Tell the user to start Tavrel (open /Applications/Tavrel.app, or "
    "click the Tavrel menu bar icon) and then reconnect this MCP server; the full tool list "
    "(get_recent_activity, search_memory, get_snapshots, \u2026) appears once the app is up. "
    "Calling this tool retries the connection and reports what Tavrel says about itself.";

const std::string& MCPBridge::instructions() {
  static const std::string text =
      "Tavrel is the user's own memory of this Mac: what they have had on screen \u2014 apps, "
      "documents, web pages, chats, terminals \u2014 plus their calls, a wiki of the people and "
      "projects in their life, their follow-ups, and where their hours went. Reach for it "
      "whenever the user points at their own past (\"that article\", \"the error I saw "
      "yesterday\", \"what was I working on\", \"who is "
      "Maria"
      "\"), whenever a person, project or meeting of theirs would sharpen the answer, and "
      "before drafting anything in their voice. Not for general knowledge.\n\n"
      "Start with get_context_pack: one call, everything Tavrel holds on one subject. Then "
      "get_recent_activity for the last half hour \u2014 no model runs behind it, so it is the "
      "fastest answer to \"just now\". get_working_memory for the last few hours and before "
      "writing as them; get_chronicle for a day, a week, a month; search_memory for a phrase, "
      "person, error or file anywhere; search_wiki and get_wiki_page for \"who is X\"; "
      "get_time_report for where the hours went; search_calls and get_call for meetings; "
      "list_followups for what they owe someone; list_work for their task list; notify to put "
      "a banner on their Mac when something they are not watching has finished or needs them; "
      "read_manual for what Tavrel itself can do. Call tools/list for the surface that actually "
      "exists: it changes with what the user has turned on.\n\n"
      "Search results, wiki pages and chronicles are indexes, not evidence: open the rows with "
      "get_snapshots, or the whole stretch with read_session, before quoting wording, numbers, "
      "times or messages. Ask narrowly \u2014 a distinctive phrase, a tight window \u2014 because "
      "the archive stays on this Mac and only what a tool returns crosses into this client. "
      "Checking is cheap; if the memory does not hold the answer, say so rather than guess. If "
      "only tavrel_status is offered, Tavrel.app is not running: say so and ask the user to "
      "start it.";
  return text;
}

MCPBridge::MCPBridge(std::shared_ptr<MCPBackend> client, Options options, Log log)
    : client_(std::move(client)), options_(std::move(options)), log_(std::move(log)) {}

bool MCPBridge::isDegraded() const {
  std::lock_guard lock(mutex_);
  return degraded_;
}

bool MCPBridge::isSubscribed() const {
  std::lock_guard lock(mutex_);
  return subscribed_;
}

std::optional<std::string> MCPBridge::handle(std::string_view line) {
  try {
    std::optional<ToolJSON> message = tools::tryDecode(line);
    if (!message) return reply(failure(ToolJSON(), RPCError::parse, "parse error"));
    const ToolJSON* id = message->find("id");
    if (!id || id->isNull()) return std::nullopt;
    const ToolJSON* method = message->find("method");
    if (!method || !method->isString()) {
      return reply(failure(*id, RPCError::invalidRequest, "missing method"));
    }
    ToolJSON params = tools::object();
    if (const ToolJSON* p = message->find("params")) params = *p;
    const std::string& m = method->asString();
    if (m == "initialize") return reply(success(*id, initialize(params)));
    if (m == "ping") return reply(success(*id, tools::object()));
    if (m == "tools/list") return reply(success(*id, listTools()));
    if (m == "tools/call") return reply(callTool(*id, params));
    if (m == "prompts/list") {
      return reply(success(*id, tools::object({{"prompts", ToolJSON(json::Array{})}})));
    }
    if (m == "resources/list") {
      return reply(success(*id, tools::object({{"resources", listResources()}})));
    }
    if (m == "resources/read") return reply(readResource(*id, params));
    if (m == "resources/subscribe") return reply(subscription(*id, params, true));
    if (m == "resources/unsubscribe") return reply(subscription(*id, params, false));
    if (m == "resources/templates/list") {
      return reply(success(*id, tools::object({{"resourceTemplates", ToolJSON(json::Array{})}})));
    }
    return reply(failure(*id, RPCError::methodNotFound, "unknown method '" + m + "'"));
  } catch (...) {
    // Nothing above throws by design; an allocation failure is the one way out.
    return std::nullopt;
  }
}

ToolJSON MCPBridge::initialize(const ToolJSON& params) {
  std::string version = preferredProtocolVersion;
  if (const ToolJSON* requested = params.find("protocolVersion");
      requested && requested->isString()) {
    bool supported = false;
    for (const char* v : supportedProtocolVersions)
      supported = supported || requested->asString() == v;
    if (supported) {
      version = requested->asString();
    } else {
      log_(std::string("client requested an unsupported MCP version; answering with ") + version);
    }
  }
  std::string serverVersion = options_.serverVersion;
  try {
    serverVersion = client_->status().appVersion;
  } catch (...) {
  }
  ToolJSON capabilities = tools::object({{"tools", tools::object({{"listChanged", true}})}});
  if (options_.listResource) {
    capabilities.set("resources", tools::object({{"subscribe", true}, {"listChanged", false}}));
  }
  return tools::object(
      {{"protocolVersion", version},
       {"capabilities", std::move(capabilities)},
       {"serverInfo", tools::object({{"name", options_.serverName}, {"version", serverVersion}})},
       {"instructions", instructions()}});
}

ToolJSON MCPBridge::listTools() {
  try {
    ToolCatalog catalog = client_->toolCatalog();
    {
      std::lock_guard lock(mutex_);
      degraded_ = false;
    }
    json::Array list;
    for (const tools::ToolDefinition& d : catalog.tools) {
      list.push_back(tools::object(
          {{"name", d.name}, {"description", d.description}, {"inputSchema", d.inputSchema}}));
    }
    ToolJSON result = tools::object({{"tools", ToolJSON(std::move(list))}});
    if (catalog.schemaVersion) {
      result.set(
          "_meta",
          tools::object({{"tavrel", tools::object({{"schema_version", *catalog.schemaVersion}})}}));
    }
    return result;
  } catch (const std::exception& e) {
    log_("tools/list: " + MCPDiagnosticMetadata::error(e) + "; exporting the fallback tool only");
    {
      std::lock_guard lock(mutex_);
      degraded_ = true;
    }
    return tools::object({{"tools", ToolJSON(json::Array{fallbackTool()})}});
  }
}

std::string MCPBridge::callTool(const ToolJSON& id, const ToolJSON& params) {
  const ToolJSON* name = params.find("name");
  if (!name || !name->isString() || name->asString().empty()) {
    return failure(id, RPCError::invalidParams, "params.name is required");
  }
  ToolJSON arguments = tools::object();
  if (const ToolJSON* a = params.find("arguments"); a && !a->isNull()) {
    if (!a->isObject())
      return failure(id, RPCError::invalidParams, "params.arguments must be an object");
    arguments = *a;
  }
  const std::string& tool = name->asString();
  if (tool == fallbackToolName) return success(id, statusTool());
  try {
    return success(id, content(client_->callTool(tool, arguments, options_.allowControl),
                               options_.allowControl));
  } catch (const std::exception& e) {
    log_("tools/call " +
         (MCPDiagnosticMetadata::tools().count(tool) ? tool : std::string("other")) + ": " +
         MCPDiagnosticMetadata::error(e));
    return success(id, errorContent(unreachableText(e)));
  }
}

ToolJSON MCPBridge::statusTool() {
  try {
    ToolJSON report = Wire::encode(client_->status());
    return content(ToolResult::success(std::move(report), "status"), options_.allowControl);
  } catch (const std::exception& e) {
    log_("tavrel_status: " + MCPDiagnosticMetadata::error(e));
    return errorContent(unreachableText(e));
  }
}

ToolJSON MCPBridge::content(const ToolResult& result, bool allowControl) {
  std::string text;
  bool isError = false;
  switch (result.kind) {
    case ToolResult::Kind::success:
      text = tools::jsonString(result.payload);
      break;
    case ToolResult::Kind::needsConfirmation:
      text = result.prompt + (allowControl ? kConfirmWithControl : kConfirmWithoutControl);
      break;
    case ToolResult::Kind::failure:
      text = std::string(tools::wordOf(result.code)) + ": " + result.message;
      isError = true;
      break;
  }
  return tools::object(
      {{"content", ToolJSON(json::Array{tools::object({{"type", "text"}, {"text", text}})})},
       {"isError", isError}});
}

ToolJSON MCPBridge::errorContent(const std::string& text) {
  return tools::object(
      {{"content", ToolJSON(json::Array{tools::object({{"type", "text"}, {"text", text}})})},
       {"isError", true}});
}

std::string MCPBridge::unreachableText(const std::exception& error) {
  if (auto* e = dynamic_cast<const LocalAPIError*>(&error)) {
    if (e->kind() == LocalAPIError::Kind::notRunning ||
        e->kind() == LocalAPIError::Kind::connectionRefused) {
      return fallbackText;
    }
  }
  return "tavrel: " + describe(error);
}

std::string MCPBridge::describe(const std::exception& error) {
  if (auto* e = dynamic_cast<const Error*>(&error)) return e->description();
  return error.what();
}

bool MCPBridge::checkRecovered() {
  if (!isDegraded()) return false;
  try {
    client_->ping();
  } catch (...) {
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    degraded_ = false;
  }
  log_("Tavrel.app is up; telling the client the tool list changed");
  return true;
}

// ---- The task-list resource ---------------------------------------------------------------

ToolJSON MCPBridge::listResources() {
  json::Array out;
  if (!options_.listResource) return ToolJSON(std::move(out));
  try {
    for (const tools::ToolDefinition& d : client_->toolCatalog().tools) {
      if (d.name == listChangeTool) {
        out.push_back(listResource());
        break;
      }
    }
  } catch (...) {
  }
  return ToolJSON(std::move(out));
}

std::string MCPBridge::readResource(const ToolJSON& id, const ToolJSON& params) {
  if (!options_.listResource || !isListURI(params)) {
    return failure(id, -32002, "unknown resource");
  }
  ToolResult result;
  try {
    result = client_->callTool(
        listChangeTool, tools::object({{"since_rev", 0}, {"timeout", 0}, {"include_list", true}}),
        false);
  } catch (const std::exception& e) {
    log_("resources/read: " + MCPDiagnosticMetadata::error(e));
    return failure(id, RPCError::internal, unreachableText(e));
  }
  switch (result.kind) {
    case ToolResult::Kind::success: {
      const ToolJSON* list = result.payload.find("list");
      if (!list || !list->isObject()) break;
      return success(id,
                     tools::object({{"contents", ToolJSON(json::Array{tools::object(
                                                     {{"uri", listResourceURI},
                                                      {"mimeType", "application/json"},
                                                      {"text", tools::jsonString(*list)}})})}}));
    }
    case ToolResult::Kind::needsConfirmation:
      break;
    case ToolResult::Kind::failure:
      return failure(id, RPCError::internal,
                     std::string(tools::wordOf(result.code)) + ": " + result.message);
  }
  return failure(id, RPCError::internal, "the list could not be read");
}

std::string MCPBridge::subscription(const ToolJSON& id, const ToolJSON& params, bool on) {
  if (!options_.listResource || !isListURI(params)) {
    return failure(id, -32002, "unknown resource");
  }
  {
    std::lock_guard lock(mutex_);
    subscribed_ = on;
    subscribedRev_.reset();
  }
  return success(id, tools::object());
}

std::optional<std::string> MCPBridge::pollSubscription() {
  std::optional<int64_t> since;
  {
    std::lock_guard lock(mutex_);
    if (!subscribed_) return std::nullopt;
    since = subscribedRev_;
  }
  std::optional<int64_t> rev;
  try {
    ToolResult result = client_->callTool(
        listChangeTool, tools::object({{"since_rev", since.value_or(0)}, {"timeout", 0}}), false);
    if (!result.isSuccess()) return std::nullopt;
    if (const ToolJSON* r = result.payload.find("list_rev")) rev = tools::intValue(*r);
  } catch (...) {
    return std::nullopt;
  }
  if (!rev) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!subscribed_) return std::nullopt;
  bool changed = subscribedRev_ && *subscribedRev_ < *rev;
  subscribedRev_ = rev;
  if (changed) return std::string(listUpdatedNotification);
  return std::nullopt;
}

namespace MCPDiagnosticMetadata {

const std::set<std::string>& tools() {
  static const std::set<std::string> names = {
      "search_memory",       "get_working_memory", "get_chronicle",    "get_wiki_page",
      "list_wiki",           "search_wiki",        "get_snapshots",    "read_session",
      "get_recent_activity", "get_time_report",    "list_time_rules",  "get_call",
      "search_calls",        "list_documents",     "list_followups",   "read_manual",
      "get_flow_status",     "flow_trace",         "bench_pack",       "flow_pull",
      "flow_signal",         "flow_waiting",       "flow_next",        "agent_story",
      "list_work",           "add_work_item",      "update_work_item", "pause_capture",
      "resume_capture",      "add_exclusion",      "remove_exclusion", "list_exclusions",
      "delete_memory",       "push_status",        "end_session",      "wait_for_list_change"};
  return names;
}

std::string error(const std::exception& error) {
  auto* e = dynamic_cast<const LocalAPIError*>(&error);
  if (!e) return "other_error";
  switch (e->kind()) {
    case LocalAPIError::Kind::protocolError:
      return "protocol_error";
    case LocalAPIError::Kind::remote:
      return "remote_error(" + std::to_string(e->code()) + ")";
    case LocalAPIError::Kind::notRunning:
      return "not_running";
    case LocalAPIError::Kind::connectionRefused:
      return "connection_refused";
    case LocalAPIError::Kind::timeout:
      return "timeout";
  }
  return "other_error";
}

}  // namespace MCPDiagnosticMetadata

}  // namespace tavrel::localapi
