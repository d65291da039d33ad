// The tool framework's values (see tool_values.h).
#include "tools/tool_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace tavrel::tools {
namespace {

constexpr std::array<std::string_view, 3> kKindWords = {"retrieval", "control", "action"};
constexpr std::array<std::string_view, 3> kCallerWords = {"assistant", "mcp", "cli"};
constexpr std::array<std::string_view, 7> kCodeWords = {
    "unknown_tool",  "invalid_arguments", "not_found",     "not_built_yet",
    "not_permitted", "storage",           "internal_error"};

template <typename E, size_t N>
std::optional<E> named(const std::array<std::string_view, N>& words, std::string_view word) {
  for (size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view wordOf(ToolKind kind) { return kKindWords[static_cast<size_t>(kind)]; }
std::string_view wordOf(ToolCaller caller) { return kCallerWords[static_cast<size_t>(caller)]; }
std::string_view wordOf(ToolErrorCode code) { return kCodeWords[static_cast<size_t>(code)]; }
std::optional<ToolKind> toolKindNamed(std::string_view word) {
  return named<ToolKind>(kKindWords, word);
}
std::optional<ToolCaller> toolCallerNamed(std::string_view word) {
  return named<ToolCaller>(kCallerWords, word);
}
std::optional<ToolErrorCode> toolErrorCodeNamed(std::string_view word) {
  return named<ToolErrorCode>(kCodeWords, word);
}

ToolDefinition ToolDefinition::mcpView() const {
  ToolDefinition view = *this;
  if (mcpDescription) view.description = *mcpDescription;
  return view;
}

ToolJSON ToolDefinition::toJSON() const {
  return object({{"name", name},
                 {"description", description},
                 {"inputSchema", inputSchema},
                 {"kind", std::string(wordOf(kind))},
                 {"requiresConfirmation", requiresConfirmation},
                 {"openToEveryClient", openToEveryClient},
                 {"isRecord", isRecord}});
}

ToolDefinition ToolDefinition::fromJSON(const ToolJSON& json) {
  if (!json.isObject()) throw DefinitionError("a tool definition is not an object");
  auto text = [&](const char* key) {
    const ToolJSON* v = json.find(key);
    if (!v || !v->isString()) throw DefinitionError(std::string("no string \"") + key + "\"");
    return v->asString();
  };
  auto flag = [&](const char* key) {
    const ToolJSON* v = json.find(key);
    if (!v) return false;
    if (!v->isBool()) throw DefinitionError(std::string("\"") + key + "\" is not a boolean");
    return v->asBool();
  };
  ToolDefinition d;
  d.name = text("name");
  d.description = text("description");
  const ToolJSON* schema = json.find("inputSchema");
  if (!schema) throw DefinitionError("no \"inputSchema\"");
  d.inputSchema = *schema;
  std::optional<ToolKind> kind = toolKindNamed(text("kind"));
  if (!kind) throw DefinitionError("\"kind\" is not a tool kind");
  d.kind = *kind;
  d.requiresConfirmation = flag("requiresConfirmation");
  d.openToEveryClient = flag("openToEveryClient");
  d.isRecord = flag("isRecord");
  return d;
}

ToolResult ToolResult::success(ToolJSON payload, std::string summary) {
  ToolResult r;
  r.kind = Kind::success;
  r.payload = std::move(payload);
  r.summary = std::move(summary);
  return r;
}

ToolResult ToolResult::needsConfirmation(std::string prompt) {
  ToolResult r;
  r.kind = Kind::needsConfirmation;
  r.prompt = std::move(prompt);
  return r;
}

ToolResult ToolResult::failure(ToolErrorCode code, std::string message) {
  ToolResult r;
  r.kind = Kind::failure;
  r.code = code;
  r.message = std::move(message);
  return r;
}

std::optional<ToolErrorCode> ToolResult::errorCode() const {
  if (kind != Kind::failure) return std::nullopt;
  return code;
}

bool operator==(const ToolResult& a, const ToolResult& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ToolResult::Kind::success:
      return a.payload == b.payload && a.summary == b.summary;
    case ToolResult::Kind::needsConfirmation:
      return a.prompt == b.prompt;
    case ToolResult::Kind::failure:
      return a.code == b.code && a.message == b.message;
  }
  return false;
}

ToolContext ToolContext::make(ToolCaller caller, int64_t now, bool allowFullText, int maxTextChars,
                              std::optional<bool> allowControlTools, bool confirmed,
                              bool interactive, std::set<std::string> authorizedFilePaths,
                              std::optional<std::string> expectedAccountID,
                              std::optional<bool> allowListChanges,
                              std::optional<std::string> client, std::optional<ToolPeer> peer) {
  ToolContext c;
  c.caller = caller;
  c.now = now;
  c.allowFullText = allowFullText;
  c.maxTextChars = maxTextChars;
  c.allowControlTools = allowControlTools.value_or(caller != ToolCaller::mcp);
  c.allowListChanges = allowListChanges.value_or(c.allowControlTools);
  c.client = std::move(client);
  c.confirmed = confirmed;
  c.interactive = interactive;
  c.authorizedFilePaths = std::move(authorizedFilePaths);
  c.expectedAccountID = std::move(expectedAccountID);
  c.peer = std::move(peer);
  return c;
}

std::string ToolTrace::summarize(const ToolJSON& arguments, const ToolJSON& schema) {
  if (!arguments.isObject() || arguments.asObject().empty()) return "";
  const ToolJSON* properties = schema.find("properties");
  std::vector<const json::Member*> members;
  for (const json::Member& m : arguments.asObject()) members.push_back(&m);
  std::sort(members.begin(), members.end(),
            [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
  std::string out;
  for (const json::Member* m : members) {
    if (!out.empty()) out += ' ';
    out += m->first;
    out += '=';
    const ToolJSON& v = m->second;
    switch (v.type()) {
      case json::Type::boolean:
        out += v.asBool() ? "true" : "false";
        break;
      case json::Type::integer:
        out += std::to_string(v.asInteger());
        break;
      case json::Type::number:
        if (std::isfinite(v.asDouble())) {
          json::appendNumber(out, v.asDouble(), json::NumberForm::decimalPoint);
        } else {
          out += std::isnan(v.asDouble()) ? "nan" : (v.asDouble() < 0 ? "-inf" : "inf");
        }
        break;
      case json::Type::string: {
        // Only a value the schema lists is shown; any other text, an enum property's
        // included, is counted, so no argument text reaches a trace.
        const ToolJSON* property = properties ? properties->find(m->first) : nullptr;
        const ToolJSON* allowed = property ? property->find("enum") : nullptr;
        bool listed = allowed && allowed->isArray() &&
                      std::any_of(allowed->asArray().begin(), allowed->asArray().end(),
                                  [&](const ToolJSON& a) { return a == v; });
        if (listed) {
          out += v.asString();
        } else {
          out += "<" + std::to_string(platform::graphemeCount(v.asString())) + " chars>";
        }
        break;
      }
      case json::Type::array:
        out += "[" + std::to_string(v.asArray().size()) + "]";
        break;
      case json::Type::object:
        out += "{\u2026}";
        break;
      case json::Type::null:
        out += "null";
        break;
    }
  }
  return out;
}

void MemoryTool::denied(const ToolJSON&, const ToolContext&) {}

}  // namespace tavrel::tools
