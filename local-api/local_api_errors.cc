#include "local-api/local_api_errors.h"

#include <cstring>

namespace tavrel::localapi {

std::string LocalAPIError::description() const {
  switch (kind_) {
    case Kind::protocolError:
      return "local API protocol error: " + message_;
    case Kind::remote:
      return "local API error " + std::to_string(code_) + ": " + message_;
    case Kind::notRunning:
      return "Tavrel.app is not running (no socket at the configured path)";
    case Kind::connectionRefused:
      return "the Tavrel socket exists but nothing is listening";
    case Kind::timeout:
      return "the Tavrel local API did not answer in time";
  }
  return "local API error";
}

LocalAPIError posixError(int error) {
  return LocalAPIError::protocolError(std::string(std::strerror(error)) + " (errno " +
                                      std::to_string(error) + ")");
}

}  // namespace tavrel::localapi
