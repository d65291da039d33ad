#include "local-api/local_api_dispatch.h"

#include <set>

namespace tavrel::localapi {

using tools::ToolCaller;
using tools::ToolDefinition;
using tools::ToolKind;
using tools::ToolResult;

RequestDispatcher::RequestDispatcher(std::shared_ptr<tools::ToolRegistryInterface> registry,
                                     std::shared_ptr<ControlConfirmationPolicy> confirmation,
                                     StatusProvider status, std::function<int64_t()> nowMs)
    : registry_(std::move(registry)),
      confirmation_(std::move(confirmation)),
      status_(std::move(status)),
      nowMs_(std::move(nowMs)) {}

ToolCaller RequestDispatcher::callerFor(const PeerInfo& peer) {
  if (peer.isMCPHelper()) return ToolCaller::mcp;
  std::optional<std::string> name = peer.executableName();
  if (name && *name == "tavrel") return ToolCaller::cli;
  return ToolCaller::mcp;
}

RequestDispatcher::Outcome RequestDispatcher::dispatch(std::string_view line, const PeerInfo& peer,
                                                       const ConsentDecision& decision) const {
  std::optional<ToolJSON> request = tools::tryDecode(line);
  if (!request) {
    return {JSONRPCResponse::error(ToolJSON(), RPCError::parse, "not JSON"), {"<unparsed>"}};
  }
  ToolJSON id;
  if (const ToolJSON* v = request->find("id")) id = *v;
  const ToolJSON* method = request->find("method");
  if (!method || !method->isString()) {
    return {JSONRPCResponse::error(id, RPCError::invalidRequest, "missing method"), {"<none>"}};
  }
  const std::string& name = method->asString();
  ToolJSON params = tools::object();
  if (const ToolJSON* p = request->find("params")) params = *p;

  if (name == "ping") {
    return {JSONRPCResponse::result(id, tools::object({{"ok", true}, {"now_ms", nowMs_()}})),
            {name}};
  }
  if (name == "capabilities") {
    json::Array methods;
    for (const char* m : LocalAPIProtocol::methods) methods.emplace_back(m);
    return {
        JSONRPCResponse::result(id, tools::object({{"protocol_version", LocalAPIProtocol::version},
                                                   {"methods", ToolJSON(std::move(methods))}})),
        {name}};
  }
  if (name == "status") {
    try {
      ToolJSON report = Wire::encode(status_());
      if (tools::jsonString(report).empty()) throw json::WriteError("status");
      return {JSONRPCResponse::result(id, report), {name}};
    } catch (...) {
      return {JSONRPCResponse::error(id, RPCError::internal, "status could not be encoded"),
              {name}};
    }
  }
  if (name == "tools/list") return toolsList(id, peer, decision);
  if (name == "tools/call") return toolsCall(id, params, peer, decision);
  return {JSONRPCResponse::error(id, RPCError::methodNotFound, "unknown method '" + name + "'"),
          {"<unknown>"}};
}

RequestDispatcher::Outcome RequestDispatcher::toolsList(const ToolJSON& id, const PeerInfo& peer,
                                                        const ConsentDecision& decision) const {
  ToolCaller caller = callerFor(peer);
  std::vector<ToolDefinition> list = registry_->definitionsFor(caller);
  if (decision.allowControlTools) {
    std::set<std::string> listed;
    for (const ToolDefinition& d : list) listed.insert(d.name);
    for (ToolDefinition& d : registry_->definitions()) {
      if (d.kind == ToolKind::control && !listed.count(d.name)) list.push_back(std::move(d));
    }
  } else {
    std::erase_if(list, [](const ToolDefinition& d) {
      return d.kind != ToolKind::retrieval && !d.openToEveryClient;
    });
  }
  for (ToolDefinition& d : decision.listChangeDefinitions(*registry_, caller, list)) {
    list.push_back(std::move(d));
  }
  ToolJSON tools = Wire::encode(list);
  if (tools::jsonString(tools).empty()) {
    return {JSONRPCResponse::error(id, RPCError::internal, "tool definitions could not be encoded"),
            {"tools/list"}};
  }
  return {JSONRPCResponse::result(
              id, tools::object({{"tools", std::move(tools)},
                                 {"schema_version", LocalAPIProtocol::toolSchemaVersion}})),
          {"tools/list"}};
}

RequestDispatcher::Outcome RequestDispatcher::toolsCall(const ToolJSON& id, const ToolJSON& params,
                                                        const PeerInfo& peer,
                                                        const ConsentDecision& decision) const {
  const ToolJSON* nameValue = params.find("name");
  if (!nameValue || !nameValue->isString() || nameValue->asString().empty()) {
    return {JSONRPCResponse::error(id, RPCError::invalidParams, "params.name is required"),
            {"tools/call"}};
  }
  const std::string& name = nameValue->asString();
  auto answer = [&](const ToolResult& result) -> Outcome {
    return {JSONRPCResponse::result(id, tools::object({{"result", Wire::encode(result)}})),
            {"tools/call", name, result.kind != ToolResult::Kind::failure}};
  };
  if (std::optional<ToolResult> refusal =
          decision.actionRefusal(name, *registry_, DispatchTexts::actionRefusal)) {
    return answer(*refusal);
  }
  ToolJSON arguments = tools::object();
  if (const ToolJSON* a = params.find("arguments"); a && !a->isNull()) {
    if (!a->isObject()) {
      return {
          JSONRPCResponse::error(id, RPCError::invalidParams, "params.arguments must be an object"),
          {"tools/call"}};
    }
    arguments = *a;
  }
  const ToolJSON* confirmedValue = params.find("confirmed");
  bool confirmed = confirmedValue && confirmedValue->isBool() && confirmedValue->asBool();

  ToolCaller caller = callerFor(peer);
  tools::ToolPeer toolPeer;
  toolPeer.pid = peer.clientPID.value_or(peer.pid);
  if (peer.isMCPHelper()) toolPeer.helperPID = peer.pid;
  toolPeer.executablePath = peer.executablePath;
  toolPeer.bundleID = peer.bundleID;

  auto invoke = [&](bool asConfirmed) {
    tools::ToolContext context = tools::ToolContext::make(
        caller, nowMs_(), decision.allowFullText, DispatchTexts::maxTextChars,
        decision.allowControlTools, asConfirmed, true, {}, std::nullopt, decision.allowListChanges,
        decision.label, toolPeer);
    return registry_->invoke({name, arguments, caller, asConfirmed}, context);
  };

  if (caller == ToolCaller::mcp && confirmed) {
    std::optional<ToolDefinition> definition = registry_->definition(name);
    if (definition && definition->requiresConfirmation) {
      // The client's word is not the user's: ask the app's card instead.
      ToolResult first = invoke(false);
      if (first.kind != ToolResult::Kind::needsConfirmation) return answer(first);
      std::optional<bool> approved;
      if (confirmation_) approved = confirmation_->confirm(peer, name, first.prompt);
      if (!approved) {
        return answer(ToolResult::needsConfirmation(first.prompt + DispatchTexts::noCardSuffix));
      }
      if (!*approved) {
        return answer(ToolResult::needsConfirmation(first.prompt + DispatchTexts::declinedSuffix));
      }
      return answer(invoke(true));
    }
  }
  return answer(invoke(confirmed));
}

}  // namespace tavrel::localapi
