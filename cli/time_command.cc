#include "cli/time_command.h"

#include "platform/record_coding.h"

namespace tavrel::cli {

TAVREL_DEFINE_RECORD(TimeReportOut::Bucket)
TAVREL_DEFINE_RECORD(TimeReportOut::Payload)

}  // namespace tavrel::cli
