#include "memory/memory_errors.h"

namespace tavrel::memory {

std::string MemoryError::description() const {
  switch (kind_) {
    case Kind::missingTarget:
      return "missing target: " + text_;
    case Kind::notBuiltYet:
      return text_ + " is not built yet \u2014 it lands in " + phase_;
    case Kind::missingTargetID:
      return text_ + " job has no target_id";
    case Kind::prompt:
      return "prompt: " + text_;
    case Kind::badDigest:
      return "digest: " + text_;
    case Kind::reviewBackupFailed:
      return "review: backup failed (" + text_ + "), nothing moved";
  }
  return text_;
}

std::string describe(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
  return error.what();
}

}  // namespace tavrel::memory
