#include "engine-core/core_errors.h"

namespace tavrel::engine {

std::string PyJSONError::description() const {
  switch (kind_) {
    case Kind::invalid:
      return reason_ + " (byte " + std::to_string(offset_) + ")";
    case Kind::unsupported:
      return "unsupported JSON: " + reason_ + " (byte " + std::to_string(offset_) + ")";
    case Kind::nonFiniteFloat:
      return "a NaN or infinite float cannot be written as JSON";
  }
  return reason_;
}

PyRecordError PyRecordError::missingKey(std::string path) {
  PyRecordError e(Kind::missingKey);
  e.path_ = std::move(path);
  return e;
}

PyRecordError PyRecordError::wrongType(std::string path, std::string expected, std::string found) {
  PyRecordError e(Kind::wrongType);
  e.path_ = std::move(path);
  e.expected_ = std::move(expected);
  e.found_ = std::move(found);
  return e;
}

std::string PyRecordError::description() const {
  if (kind_ == Kind::missingKey) return path_ + ": missing";
  return path_ + ": expected " + expected_ + ", found " + found_;
}

}  // namespace tavrel::engine
