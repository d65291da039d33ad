#include "store/automations/automations.h"

#include "platform/record_coding.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(AutomationRecord)

}  // namespace tavrel::store
