#include "store/records/app_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(AppEventRecord)
TAVREL_DEFINE_STORED_RECORD(NotifySenderRecord)

}  // namespace tavrel::store
