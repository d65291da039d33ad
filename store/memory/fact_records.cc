#include "store/memory/fact_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(IdentityFactRecord)
TAVREL_DEFINE_STORED_RECORD(WritingRuleRecord)

}  // namespace tavrel::store
