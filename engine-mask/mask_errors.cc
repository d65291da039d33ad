#include "engine-mask/mask_errors.h"

#include "platform/text.h"

namespace tavrel::engine {

std::string ExclusionRulesError::description() const {
  switch (kind_) {
    case Kind::invalid:
      return "ValueError(" + platform::debugQuoted(message_) + ")";
    case Kind::unsupported:
      return "unsupported(" + platform::debugQuoted(message_) + ")";
    case Kind::notAnObject:
      return "ValueError('not a JSON object')";
  }
  return {};
}

}  // namespace tavrel::engine
