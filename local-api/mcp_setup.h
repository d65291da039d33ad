// The fixed texts that tell a user how to connect an AI agent to `tavrel-mcp`: where the
// helpers live inside the installed app, the command for Claude Code, the JSON snippet for
// clients configured by a file, and the whole `--help` text of `tavrel-mcp`.
#pragma once

#include <string>

namespace tavrel::localapi::MCPSetup {

inline constexpr const char* helperPath = "/Applications/Tavrel.app/Contents/Helpers/tavrel-mcp";
inline constexpr const char* cliPath = "/Applications/Tavrel.app/Contents/Helpers/tavrel";
inline constexpr const char* claudeCodeCommand =
    "claude mcp add tavrel -- /Applications/Tavrel.app/Contents/Helpers/tavrel-mcp";

// Seven lines joined by line feeds, without a final one.
const std::string& jsonSnippet();

// The help text of `tavrel-mcp` for a version, without a final line feed. Reads the support
// directory each time, for the default socket path.
std::string help(const std::string& version);

}  // namespace tavrel::localapi::MCPSetup
