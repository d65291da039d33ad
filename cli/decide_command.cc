#include "cli/decide_command.h"

#include "platform/record_coding.h"

namespace tavrel::cli {

int DecideCLI::refuseVerb(const CommandCall& call) {
  refuseVerbSaying(call,
                   "decide takes one verb: replay.\n"
                   "decide replay --role "
                   "<flow_sensor|memory_select|window_read|entity_admit|followup_triage> "
                   "[--sensor <AgentWaiting|ChatAboutLane|TurnEnding>]\n"
                   "              [--corpus <path> [--lanes <path>] [--hard]] [--since <when>] "
                   "[--limit N]\n"
                   "              [--labels <path.jsonl>] [--text] [--anchor-title] "
                   "[--labeller <name>]\n"
                   "              [--backend direct|mock] [--concurrency N] [--precision 0.85]\n"
                   "              [--out <path>] [--no-write] [--json]",
                   false);
}

TAVREL_DEFINE_RECORD(DecideReplayOut::Threshold)
TAVREL_DEFINE_RECORD(DecideReplayOut::Bin)
TAVREL_DEFINE_RECORD(DecideReplayOut::Stratum)
TAVREL_DEFINE_RECORD(DecideReplayOut::ClassCount)
TAVREL_DEFINE_RECORD(DecideReplayOut::Group)
TAVREL_DEFINE_RECORD(DecideReplayOut::Spend)
TAVREL_DEFINE_RECORD(DecideReplayOut::Summary)

}  // namespace tavrel::cli
