// The groups of commands the driver routes to. Each throws CLIError for what it refuses.
#pragma once

#include "cli/cli_error.h"
#include "cli/global_options.h"

namespace tavrel::cli {

// The eleven database commands: opens the app database (read-write or query-only as
// `Tavrel::writes` decides), picks the memory view and runs the command.
void runDatabaseCommand(const GlobalOptions& options);
// "decide" and "intent".
void runLaterAppCommand(const GlobalOptions& options);
// "bench-pack" and "bench-write"; returns the exit code.
int runBenchmarkCommand(const GlobalOptions& options);
// "zuzud-replay", "agent", "island", "notify" and "flow"; returns the command's exit code.
int runAppCommand(const GlobalOptions& options);

// The failure of a command whose subsystem this build does not have yet.
[[noreturn]] void notAvailable(const std::string& what);

}  // namespace tavrel::cli
