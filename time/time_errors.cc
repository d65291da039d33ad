#include "time/time_errors.h"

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

std::string TimeError::caseName() const {
  return kind_ == Kind::invalidRange ? "invalidRange" : "emptyRuleMatch";
}

json::Value TimeError::casePayload() const {
  json::Value out = json::Value(json::Object{});
  if (kind_ == Kind::invalidRange) {
    out.set("from", from_);
    out.set("to", to_);
  }
  return out;
}

}  // namespace tavrel::time
