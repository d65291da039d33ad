#include "store/records/entity_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(EntityRecord)
TAVREL_DEFINE_STORED_RECORD(EntityMentionRecord)
TAVREL_DEFINE_STORED_RECORD(EntityLinkRecord)

}  // namespace tavrel::store
