// The vocabulary shared by every tool and every caller of the tool registry: what a tool
// publishes about itself (`ToolDefinition`), who calls (`ToolCaller`), the circumstances of
// one call (`ToolContext`, with the socket peer as `ToolPeer`), the request
// (`ToolCallRequest`), the outcome (`ToolResult` with a `ToolErrorCode`), the trace of one
// call (`ToolTrace`) and the interface a tool implements (`MemoryTool`).
//
// All are plain values except the tools themselves. The words of the enumerations are
// written once, here, next to the types; every JSON form and trace carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/tool_json.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {

// The module's version text.
namespace TavrelToolsModule {
inline constexpr const char* version = "0.1.0";
}

// What a tool may do.
enum class ToolKind { retrieval, control, action };
// Who calls.
enum class ToolCaller { assistant, mcp, cli };
// The code of a failed call.
enum class ToolErrorCode {
  unknownTool,
  invalidArguments,
  notFound,
  notBuiltYet,
  notPermitted,
  storage,
  internalError,
};

// The words: "retrieval", "control", "action"; "assistant", "mcp", "cli"; "unknown_tool",
// "invalid_arguments", "not_found", "not_built_yet", "not_permitted", "storage",
// "internal_error". Reading is exact; any other word gives none.
std::string_view wordOf(ToolKind kind);
std::string_view wordOf(ToolCaller caller);
std::string_view wordOf(ToolErrorCode code);
std::optional<ToolKind> toolKindNamed(std::string_view word);
std::optional<ToolCaller> toolCallerNamed(std::string_view word);
std::optional<ToolErrorCode> toolErrorCodeNamed(std::string_view word);

// What a tool publishes.
struct ToolDefinition {
  std::string name;
  // Shown to the app's assistant and the command line.
  std::string description;
  // Shown to MCP clients in place of `description` when present; never coded.
  std::optional<std::string> mcpDescription;
  ToolJSON inputSchema;
  ToolKind kind = ToolKind::retrieval;
  bool requiresConfirmation = false;
  // A non-retrieval tool every client may see and call even without control permission.
  bool openToEveryClient = false;
  bool isRecord = false;

  // The definition as an MCP client sees it: `description` replaced by `mcpDescription`
  // when that is present; every other field kept.
  ToolDefinition mcpView() const;

  // The JSON form: exactly "name", "description", "inputSchema", "kind",
  // "requiresConfirmation", "openToEveryClient", "isRecord".
  ToolJSON toJSON() const;
  // Reads the JSON form: the first four keys are required ("kind" one of the three words),
  // a missing flag reads as false, `mcpDescription` is absent. Throws `DefinitionError`.
  static ToolDefinition fromJSON(const ToolJSON& json);

  bool operator==(const ToolDefinition&) const = default;
};

// One call as it arrives.
struct ToolCallRequest {
  std::string name;
  // An object, or null for none.
  ToolJSON arguments;
  ToolCaller caller = ToolCaller::mcp;
  // The user has confirmed this very call.
  bool confirmed = false;

  bool operator==(const ToolCallRequest&) const = default;
};

// The outcome of a call: success (payload and summary), a request for confirmation (the
// prompt to show), or a failure (code and message). Tools report expected failures this way
// and never throw to their caller.
struct ToolResult {
  enum class Kind { success, needsConfirmation, failure };

  Kind kind = Kind::success;
  ToolJSON payload;                                   // success
  std::string summary;                                // success
  std::string prompt;                                 // needsConfirmation
  ToolErrorCode code = ToolErrorCode::internalError;  // failure
  std::string message;                                // failure

  static ToolResult success(ToolJSON payload, std::string summary);
  static ToolResult needsConfirmation(std::string prompt);
  static ToolResult failure(ToolErrorCode code, std::string message);

  bool isSuccess() const { return kind == Kind::success; }
  // The payload of a success, else nullptr.
  const ToolJSON* payloadIfSuccess() const { return isSuccess() ? &payload : nullptr; }
  // The code of a failure, else none.
  std::optional<ToolErrorCode> errorCode() const;

  // Compares the fields of the case only.
  friend bool operator==(const ToolResult& a, const ToolResult& b);
};

// The process at the other end of a local socket connection.
struct ToolPeer {
  int32_t pid = 0;
  // The MCP helper's process when the call came through it.
  std::optional<int32_t> helperPID;
  std::optional<std::string> executablePath;
  std::optional<std::string> bundleID;

  bool operator==(const ToolPeer&) const = default;
};

// The circumstances of one call.
struct ToolContext {
  // The default length of a preview, in characters.
  static constexpr int previewChars = 1000;

  ToolCaller caller = ToolCaller::mcp;
  // Milliseconds since 1970; tools take the present from here, never from the clock.
  int64_t now = 0;
  bool allowFullText = false;
  // The most characters of captured text the call may return in all.
  int maxTextChars = 0;
  bool allowControlTools = false;
  bool allowListChanges = false;
  std::optional<std::string> client;
  bool confirmed = false;
  bool interactive = false;
  std::set<std::string> authorizedFilePaths;
  std::optional<std::string> expectedAccountID;
  std::optional<ToolPeer> peer;

  // The constructor with the permission defaults: `allowControlTools` not given is true for
  // assistant and cli and false for mcp; `allowListChanges` not given takes the value of
  // `allowControlTools`.
  static ToolContext make(ToolCaller caller, int64_t now, bool allowFullText, int maxTextChars,
                          std::optional<bool> allowControlTools, bool confirmed, bool interactive,
                          std::set<std::string> authorizedFilePaths = {},
                          std::optional<std::string> expectedAccountID = std::nullopt,
                          std::optional<bool> allowListChanges = std::nullopt,
                          std::optional<std::string> client = std::nullopt,
                          std::optional<ToolPeer> peer = std::nullopt);

  bool operator==(const ToolContext&) const = default;
};

// The record of one call, handed to the registry's trace observer.
struct ToolTrace {
  std::string name;
  std::string argumentsSummary;
  int64_t durationMs = 0;
  std::string resultKind;
  int64_t resultSize = 0;

  // The arguments of a call as a trace shows them, without their text: each argument name in
  // ascending code-point order, joined with single blanks, as name=true, name=5, name=2.0,
  // name=<N chars> (a string; N its user-perceived characters), name=[N] (an array of N
  // elements), name={…} (an object) or name=null. A string is written as it stands only when
  // its property's schema has an "enum" that holds it. Arguments that are not an object, or
  // an empty object, give "". Never cut.
  //
  //   summarize({"query": "budget review", "limit": 5, "tags": [1, 2]}, schema)
  //   // "limit=5 query=<13 chars> tags=[2]"
  static std::string summarize(const ToolJSON& arguments, const ToolJSON& schema);

  bool operator==(const ToolTrace&) const = default;
};

// The interface of one tool. A tool holds its dependencies and its definition, built once;
// calls of the same tool may run concurrently.
class MemoryTool {
 public:
  virtual ~MemoryTool() = default;
  virtual const ToolDefinition& definition() const = 0;
  // Runs the tool on validated arguments (an object). May throw; the registry turns the
  // error into a failure.
  virtual ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) = 0;
  // Called when the user refused a call of this tool. Does nothing by default.
  virtual void denied(const ToolJSON& arguments, const ToolContext& context);

  const std::string& name() const { return definition().name; }
};

}  // namespace tavrel::tools
