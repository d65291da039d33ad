#include "cli/intent_commands.h"

#include "platform/record_coding.h"

namespace tavrel::cli {

std::optional<double> IntentStatsOut::precision(int64_t right, int64_t judged) {
  if (judged == 0) return std::nullopt;
  return static_cast<double>(right) / static_cast<double>(judged);
}

TAVREL_DEFINE_RECORD(IntentListOut::Row)
TAVREL_DEFINE_RECORD(IntentStatsOut::Row)

}  // namespace tavrel::cli
