#include "local-api/wire.h"

#include "local-api/local_api_errors.h"

namespace tavrel::localapi {

using tools::ToolDefinition;
using tools::ToolResult;

namespace Wire {

ToolJSON encode(const StatusReport& r) {
  ToolJSON out = tools::object({{"app_version", r.appVersion},
                                {"capturing", r.capturing},
                                {"paused", r.paused},
                                {"permission_granted", r.permissionGranted},
                                {"snapshot_count", r.snapshotCount},
                                {"session_count", r.sessionCount}});
  if (r.pausedUntil) out.set("paused_until", *r.pausedUntil);
  if (r.heartbeatAt) out.set("heartbeat_at", *r.heartbeatAt);
  return out;
}

ToolJSON encode(const std::vector<ToolDefinition>& definitions) {
  json::Array out;
  out.reserve(definitions.size());
  for (const ToolDefinition& d : definitions) out.push_back(d.toJSON());
  return ToolJSON(std::move(out));
}

ToolJSON encode(const ToolResult& r) {
  switch (r.kind) {
    case ToolResult::Kind::success:
      return tools::object({{"kind", "success"}, {"payload", r.payload}, {"summary", r.summary}});
    case ToolResult::Kind::needsConfirmation:
      return tools::object({{"kind", "needs_confirmation"}, {"prompt", r.prompt}});
    case ToolResult::Kind::failure:
      return tools::object({{"kind", "failure"},
                            {"code", std::string(tools::wordOf(r.code))},
                            {"message", r.message}});
  }
  return ToolJSON();
}

StatusReport decodeStatusReport(const ToolJSON& json) {
  const auto fail = [] { return LocalAPIError::protocolError("could not read a StatusReport"); };
  if (!json.isObject()) throw fail();
  auto flag = [&](const char* key) {
    const ToolJSON* v = json.find(key);
    if (!v || !v->isBool()) throw fail();
    return v->asBool();
  };
  auto integer = [&](const char* key) {
    const ToolJSON* v = json.find(key);
    std::optional<int64_t> i = v ? tools::intValue(*v) : std::nullopt;
    if (!i) throw fail();
    return *i;
  };
  auto optionalInteger = [&](const char* key) -> std::optional<int64_t> {
    const ToolJSON* v = json.find(key);
    if (!v || v->isNull()) return std::nullopt;
    std::optional<int64_t> i = tools::intValue(*v);
    if (!i) throw fail();
    return i;
  };
  StatusReport r;
  const ToolJSON* version = json.find("app_version");
  if (!version || !version->isString()) throw fail();
  r.appVersion = version->asString();
  r.capturing = flag("capturing");
  r.paused = flag("paused");
  r.pausedUntil = optionalInteger("paused_until");
  r.permissionGranted = flag("permission_granted");
  r.snapshotCount = integer("snapshot_count");
  r.sessionCount = integer("session_count");
  r.heartbeatAt = optionalInteger("heartbeat_at");
  return r;
}

std::vector<ToolDefinition> decodeDefinitions(const ToolJSON& json) {
  const auto fail = [] {
    return LocalAPIError::protocolError("could not read a Array<ToolDefinition>");
  };
  if (!json.isArray()) throw fail();
  std::vector<ToolDefinition> out;
  out.reserve(json.asArray().size());
  try {
    for (const ToolJSON& d : json.asArray()) out.push_back(ToolDefinition::fromJSON(d));
  } catch (const tools::DefinitionError&) {
    throw fail();
  }
  return out;
}

ToolResult decodeToolResult(const ToolJSON& json) {
  const ToolJSON* kind = json.find("kind");
  if (!kind || !kind->isString()) {
    throw LocalAPIError::protocolError("unknown tool result kind 'nil'");
  }
  auto text = [&](const char* key) {
    const ToolJSON* v = json.find(key);
    return v && v->isString() ? v->asString() : std::string();
  };
  const std::string& k = kind->asString();
  if (k == "success") {
    const ToolJSON* payload = json.find("payload");
    if (!payload) throw LocalAPIError::protocolError("success result has no payload");
    return ToolResult::success(*payload, text("summary"));
  }
  if (k == "needs_confirmation") return ToolResult::needsConfirmation(text("prompt"));
  if (k == "failure") {
    const ToolJSON* code = json.find("code");
    std::optional<tools::ToolErrorCode> c;
    if (code && code->isString()) c = tools::toolErrorCodeNamed(code->asString());
    return ToolResult::failure(c.value_or(tools::ToolErrorCode::internalError), text("message"));
  }
  throw LocalAPIError::protocolError("unknown tool result kind '" + k + "'");
}

}  // namespace Wire

namespace JSONRPCResponse {
namespace {

std::string line(ToolJSON envelope) {
  std::string out = tools::jsonString(envelope);
  if (out.empty()) return std::string(kEncodingFailedLine);
  out.push_back('\n');
  return out;
}

}  // namespace

std::string result(const ToolJSON& id, const ToolJSON& result) {
  return line(tools::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}));
}

std::string error(const ToolJSON& id, int64_t code, const std::string& message) {
  return line(tools::object({{"jsonrpc", "2.0"},
                             {"id", id},
                             {"error", tools::object({{"code", code}, {"message", message}})}}));
}

}  // namespace JSONRPCResponse

std::string frameTooLongMessage(size_t maxFrameBytes) {
  return "request exceeds maxFrameBytes (" + std::to_string(maxFrameBytes) + ")";
}

}  // namespace tavrel::localapi
