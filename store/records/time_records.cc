#include "store/records/time_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(TimeLedgerRecord)
TAVREL_DEFINE_STORED_RECORD(TimeRuleRecord)
TAVREL_DEFINE_STORED_RECORD(ExclusionRecord)
TAVREL_DEFINE_STORED_RECORD(ScheduleRecord)

}  // namespace tavrel::store
