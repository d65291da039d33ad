#include "flow/flow_errors.h"

namespace tavrel::flow {

std::string FlowSessionStoreError::description() const {
  return "flow session " + std::to_string(sessionID_) + " is not open";
}

}  // namespace tavrel::flow
