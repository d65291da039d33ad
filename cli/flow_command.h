// `tavrel flow <verb>`: the command line's hand on the running app's flow. Its verbs are
// rows of the command table (cli/command_table.cc): signal, start, next, recap, status,
// lane, stop, drift, eval, replay, profile, trace, day and feedback. None opens the
// database; this build has none of them yet, so each fails with "tavrel flow <verb> is not
// available in this build of tavrel yet.".
#pragma once

#include "cli/command_table.h"

namespace tavrel::cli::FlowCLI {

// The flow's row for a missing verb ("flow needs a verb: …") or an unknown one ("Unknown
// flow verb "<verb>"."), compared exactly.
[[noreturn]] int refuseVerb(const CommandCall& call);

}  // namespace tavrel::cli::FlowCLI
