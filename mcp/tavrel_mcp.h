// `tavrel-mcp`: the program an AI agent starts as a child process to reach the user's
// memory. It speaks MCP on standard input and output, one JSON-RPC message per line, and
// relays every request through the MCP bridge to the running app over the app's socket. It
// never opens the database.
//
//   tavrel-mcp [--socket <path>] [--allow-control]
//   tavrel-mcp --version
//   tavrel-mcp --help
//
// Exit status: 0 after serving until the end of input, 0 after --version or --help, 2 after
// a usage error. While it serves, standard output carries only JSON-RPC lines; diagnostics
// go to standard error as lines beginning "tavrel-mcp: ".
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tavrel::mcp::TavrelMCP {

// The program's version text.
const std::string& version();

struct Arguments {
  std::string socketPath;
  bool allowControl = false;
};
struct BadUsage {
  std::string message;
};
// --version or --help has already been printed.
struct Printed {};
using Outcome = std::variant<Arguments, BadUsage, Printed>;

// Parses the arguments after the program's name, left to right; prints the version or the
// help itself. A relative socket path is resolved against the current directory.
Outcome parse(const std::vector<std::string>& arguments);

// Serves standard input until it ends; returns when every request read has been answered.
void serve(const Arguments& arguments);

// The whole program; returns the exit status.
int main(const std::vector<std::string>& arguments);

// The most requests handled at once; further lines wait.
inline constexpr int maxRequestsInFlight = 64;
// The longest request line, in bytes.
inline constexpr size_t maxLineBytes = 8'000'000;

}  // namespace tavrel::mcp::TavrelMCP
