#include "engine/engine_errors.h"

namespace tavrel::engine {

std::string EngineError::code() const {
  switch (kind_) {
    case Kind::startFailed:
      return "start_failed";
    case Kind::unavailable:
      return "unavailable";
    case Kind::stopped:
      return "stopped";
    case Kind::signedOut:
      return "signed_out";
  }
  return "unavailable";
}

std::string EngineError::description() const {
  switch (kind_) {
    case Kind::startFailed:
      return "the engine could not start: " + payload_;
    case Kind::unavailable:
      return payload_ + ": not available in this engine";
    case Kind::stopped:
      return "the engine is stopped";
    case Kind::signedOut:
      return "signed out: the engine is idle until the account signs in again";
  }
  return payload_;
}

}  // namespace tavrel::engine
