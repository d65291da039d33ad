#include "store/records/decision_label_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

const std::vector<JudgeVerdict>& judgeCases() {
  static const std::vector<JudgeVerdict> cases = {JudgeVerdict::confirmed, JudgeVerdict::overruled,
                                                  JudgeVerdict::cannotTell};
  return cases;
}

TAVREL_DEFINE_STORED_RECORD(DecisionLabelRecord)
TAVREL_DEFINE_STORED_RECORD(DecisionBatchRecord)

}  // namespace tavrel::store
