#include "local-api/mcp_setup.h"

#include "local-api/local_api_config.h"

namespace tavrel::localapi::MCPSetup {

const std::string& jsonSnippet() {
  static const std::string snippet = std::string("{\n  \"mcpServers\": {\n    \"tavrel\": {\n") +
                                     "      \"command\": \"" + helperPath + "\"\n" +
                                     "    }\n  }\n}";
  return snippet;
}

std::string help(const std::string& version) {
  std::string out = "tavrel-mcp " + version;
  out +=
      " \u2014 MCP stdio server for Tavrel's screen memory.\n"
      "\n"
      "It speaks MCP on stdin/stdout and forwards every tool call to the running\n"
      "Tavrel.app over a Unix domain socket. It never opens the database itself,\n"
      "so memory is available exactly when Tavrel is running.\n"
      "\n"
      "USAGE\n"
      "  tavrel-mcp [--socket <path>] [--allow-control]\n"
      "  tavrel-mcp --version\n"
      "  tavrel-mcp --help\n"
      "\n"
      "OPTIONS\n"
      "  --socket <path>   Socket to connect to.\n"
      "                    Default: ";
  out += LocalAPIConfig::defaultSocketPath();
  out +=
      "\n"
      "  --allow-control   Re-issue control tools (pause, exclusions, deletion) as\n"
      "                    confirmed on the client's behalf. Tavrel still asks the\n"
      "                    user in the app before running one, and the client must\n"
      "                    have been granted control tools in Settings > Integrations;\n"
      "                    this flag cannot widen either.\n"
      "  --version         Print the version and exit.\n"
      "  --help            Print this help and exit.\n"
      "\n"
      "SETUP \u2014 Claude Code\n"
      "  ";
  out += claudeCodeCommand;
  out += "\n\nSETUP \u2014 Claude Desktop / Codex (JSON)\n";
  const std::string& snippet = jsonSnippet();
  size_t start = 0;
  bool first = true;
  while (start <= snippet.size()) {
    size_t end = snippet.find('\n', start);
    if (end == std::string::npos) end = snippet.size();
    if (end > start) {
      if (!first) out += "\n";
      out += "  " + snippet.substr(start, end - start);
      first = false;
    }
    start = end + 1;
  }
  out += "\n\nOnly JSON-RPC goes to stdout. Diagnostics go to stderr.";
  return out;
}

}  // namespace tavrel::localapi::MCPSetup
