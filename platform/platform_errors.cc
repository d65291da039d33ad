#include "platform/platform_errors.h"

namespace tavrel {

const char* Error::what() const noexcept {
  try {
    what_ = description();
    return what_.c_str();
  } catch (...) {
    return "error";
  }
}

std::string DecodingError::pathText() const {
  size_t count = codingPath_.size();
  if (kind_ == Kind::keyNotFound && count > 0) --count;
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('.');
    out += codingPath_[i];
  }
  return out;
}

}  // namespace tavrel

namespace tavrel::json {

std::string ParseError::description() const {
  return "JSON text is not valid at byte " + std::to_string(offset_) + ": " + message_;
}

}  // namespace tavrel::json

namespace tavrel::platform {

DatabaseError::DatabaseError(int extendedCode, std::string message, std::string sql)
    : extendedCode_(extendedCode), message_(std::move(message)), sql_(std::move(sql)) {}

std::string DatabaseError::description() const {
  std::string s = "SQLite error " + std::to_string(resultCode()) + ": " + message_;
  if (!sql_.empty()) s += " - while executing `" + sql_ + "`";
  return s;
}

std::string RegexError::description() const {
  switch (kind_) {
    case Kind::invalidPattern:
      return "invalid regular expression \"" + pattern_ + "\": " + detail_;
    case Kind::timedOut:
      return "regular expression \"" + pattern_ + "\" ran out of time";
    case Kind::matchFailed:
      return "regular expression \"" + pattern_ + "\" failed: " + detail_;
  }
  return "regular expression error";
}

}  // namespace tavrel::platform
