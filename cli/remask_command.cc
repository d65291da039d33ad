#include "cli/remask_command.h"

#include "platform/record_coding.h"

namespace tavrel::cli {

TAVREL_DEFINE_RECORD(Remask::Report)

}  // namespace tavrel::cli
