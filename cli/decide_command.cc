#include "cli/decide_command.h"

#include "platform/record_coding.h"

namespace tavrel::cli {

TAVREL_DEFINE_RECORD(DecideReplayOut::Threshold)
TAVREL_DEFINE_RECORD(DecideReplayOut::Bin)
TAVREL_DEFINE_RECORD(DecideReplayOut::Stratum)
TAVREL_DEFINE_RECORD(DecideReplayOut::ClassCount)
TAVREL_DEFINE_RECORD(DecideReplayOut::Group)
TAVREL_DEFINE_RECORD(DecideReplayOut::Spend)
TAVREL_DEFINE_RECORD(DecideReplayOut::Summary)

}  // namespace tavrel::cli
