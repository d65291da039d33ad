// `tavrel agent`: the AI coding agents on this machine as the running app sees them. Each
// verb is a row of the command table (cli/command_table.cc) whose handler is here, and one
// tool call through the call's transport; nothing is opened locally.
//
//   agent list                       every agent, how the app hears from it, since when
//   agent story [<session>|latest]   one agent session as a page of Markdown
#pragma once

#include "cli/command_table.h"

namespace tavrel::cli::AgentCLI {

// The handlers of the agent rows; each takes the words after the verb and throws CLIError.
// list: no further word; calls "connected_agents" and prints one line per agent and the
// summary (the payload under --json).
int list(const CommandCall& call);
// story [<session>]: calls "agent_story" with the session (default "latest") and prints its
// Markdown, or the summary when there is none (the payload under --json).
int story(const CommandCall& call);
// The agent's row for a missing or unknown verb: "agent needs a verb: list, or story
// <session|latest>.".
[[noreturn]] int refuseVerb(const CommandCall& call);

}  // namespace tavrel::cli::AgentCLI
