#include "store/records/job_record.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(JobRecord)

}  // namespace tavrel::store
