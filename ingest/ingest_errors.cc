#include "ingest/ingest_errors.h"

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

}  // namespace tavrel::ingest
