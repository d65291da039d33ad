#include "privacy/privacy_errors.h"

namespace tavrel::privacy {

std::string MaskError::description() const {
  std::string who =
      label_.empty() ? "mask expression \"" + pattern_ + "\"" : "mask pattern \"" + label_ + "\"";
  if (kind_ == Kind::timedOut) return who + " ran out of time";
  return who + " failed to match";
}

}  // namespace tavrel::privacy
