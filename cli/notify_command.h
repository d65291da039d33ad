// `tavrel notify "<title>"`: a notification on this machine through the running app, from
// any script, build or AI agent. Whatever the app answers, and when it is closed, the
// command prints one line and exits 0; only bad usage fails.
//
//   tavrel notify "Build finished" --body "12 tests passed" --sound none
//   tavrel notify: shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/flow_transport.h"

namespace tavrel::cli::NotifyCLI {

// Reads the words after "notify", calls the app tool "notify" (10 s) and prints its one
// line; `defaultSender` names the sender when --from is absent. Returns 0; throws
// CLIError::usage for bad words, before the app is asked.
int run(const std::vector<std::string>& words, bool json, FlowTransport& transport,
        const std::function<std::optional<std::string>()>& defaultSender);

// The executable name of the nearest AI agent among this process's ancestors; none when
// no ancestor is an agent.
std::optional<std::string> senderFromAncestry();

// The row's handler: `run` with the call's socket and `senderFromAncestry`.
int notify(const CommandCall& call);

}  // namespace tavrel::cli::NotifyCLI
