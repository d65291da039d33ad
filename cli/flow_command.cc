#include "cli/flow_command.h"

namespace tavrel::cli::FlowCLI {

int refuseVerb(const CommandCall& call) {
  refuseVerbSaying(call,
                   "flow needs a verb: start, next, recap, status, signal, lane, stop, drift, "
                   "eval, replay, profile, trace, day, feedback.",
                   true);
}

}  // namespace tavrel::cli::FlowCLI
