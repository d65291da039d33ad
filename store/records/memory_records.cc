#include "store/records/memory_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(MemoryReviewRecord)
TAVREL_DEFINE_STORED_RECORD(MemoryGoldLabelRecord)
TAVREL_DEFINE_STORED_RECORD(MemoryGapRecord)
TAVREL_DEFINE_STORED_RECORD(FollowupRefusalRecord)
TAVREL_DEFINE_STORED_RECORD(ForgottenEntityRecord)
TAVREL_DEFINE_STORED_RECORD(RemaskState)

}  // namespace tavrel::store
