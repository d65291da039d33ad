#include "flow/flow_errors.h"

namespace tavrel::flow {

std::string DriftBuiltinError::description() const {
  switch (kind_) {
    case Kind::notBuiltin:
      return "a built-in drift rule must have the source builtin: " + pattern_;
    case Kind::emptyPattern:
      return "a built-in drift rule has an empty pattern";
  }
  return pattern_;
}

std::string FlowSessionStoreError::description() const {
  return "flow session " + std::to_string(sessionID_) + " is not open";
}

}  // namespace tavrel::flow
