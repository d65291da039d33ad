#include "time/time_error.h"

namespace tavrel::time {

std::string TimeError::description() const {
  switch (kind_) {
    case Kind::invalidRange:
      return "`to` (" + std::to_string(to_) + ") is before `from` (" + std::to_string(from_) + ")";
    case Kind::emptyRuleMatch:
      return "a rule matcher with no fields would match everything";
  }
  return "time error";
}

}  // namespace tavrel::time
