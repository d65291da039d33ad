// The global options of `tavrel`, split off the process arguments before the command
// runs, and the paths they choose.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel::cli {

// The global options split off the process arguments: "--json", "--db <path>" /
// "--db=<path>" and "--socket <path>" / "--socket=<path>" anywhere on the line; the first
// other word is the command, the rest its arguments.
struct GlobalOptions {
  bool json = false;
  std::optional<std::string> databasePath;
  std::optional<std::string> socketPath;
  std::optional<std::string> command;
  std::vector<std::string> arguments;

  // Throws CLIError::usage "--db needs a path." / "--socket needs a path.".
  static GlobalOptions parse(const std::vector<std::string>& words);
};

// The database path: --db when given, else "tavrel.sqlite" in the support directory.
std::string databasePathFor(const GlobalOptions& options);
// The socket path: --socket when given (relative to the current directory), else
// "tavrel.sock" in the support directory.
std::string socketPathFor(const GlobalOptions& options);

}  // namespace tavrel::cli
