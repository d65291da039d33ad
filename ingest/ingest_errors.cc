#include "ingest/ingest_errors.h"

#include <cstring>

namespace tavrel::ingest {

std::string IngestError::description() const {
  switch (kind_) {
    case Kind::malformed:
      return "malformed input: " + text_;
    case Kind::unreadable:
      return text_ + ": unreadable: " + reason_;
    case Kind::unsupportedJSON:
      return text_ + ":" + std::to_string(line_) + ": JSON PyJSON can't hold: " + reason_;
  }
  return text_;
}

std::string RunEraseError::description() const {
  switch (kind_) {
    case Kind::io:
      return "io(" + std::to_string(error_) + ": " + std::strerror(error_) + ")";
    case Kind::invalidInput:
      return "invalidInput";
    case Kind::invalidPlan:
      return "invalidPlan";
    case Kind::limit:
      return "limit";
    case Kind::changedFile:
      return "changedFile";
    case Kind::pendingOperation:
      return "pendingOperation";
    case Kind::locked:
      return "locked";
  }
  return "";
}

}  // namespace tavrel::ingest
