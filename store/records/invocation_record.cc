#include "store/records/invocation_record.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(InvocationRecord)

}  // namespace tavrel::store
