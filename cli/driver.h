// The command driver of `tavrel`: global options, help, routing of every command word through
// the command table, the choice between read-write and query-only opening, and the mapping of
// every error to a message on standard error and an exit code (0 fine, 1 error, 2 no database
// or no app).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_errors.h"

namespace tavrel::cli::Tavrel {

// Runs one command line (without the program name) and returns the exit code; never throws.
int run(const std::vector<std::string>& words);
// Whether a command opens the database read-write for these arguments (the words after the
// command word). False for a word that is no command or opens no database.
bool writes(const std::string& command, const std::vector<std::string>& arguments);
// Writes a CLIError to standard error in the chosen form and returns its exit code.
int report(const CLIError& error, bool json);

}  // namespace tavrel::cli::Tavrel
