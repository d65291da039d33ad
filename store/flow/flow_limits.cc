#include "store/flow/flow_limits.h"

#include <string>

#include "store/store_errors.h"

namespace tavrel::store {

void requireFlowLimit(int64_t limit, std::string_view operation) {
  if (limit < 0) {
    throw StoreError::invalidArgument(std::string(operation) + ": the limit is negative");
  }
}

}  // namespace tavrel::store
