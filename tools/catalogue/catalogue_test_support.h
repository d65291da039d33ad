// What the tool catalogue's tests share: the process's time zone set for one test, and a
// call context.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tools/tool_values.h"

namespace tavrel::tools::cattest {

// Sets $TZ for one scope and puts back what was there.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ScopedTZ() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  std::optional<std::string> old_;
};

// A context of `caller` at `now` allowed to run control tools and change the list, with the
// socket's text budget.
inline ToolContext contextAt(int64_t now, ToolCaller caller = ToolCaller::cli,
                             bool interactive = false) {
  return ToolContext::make(caller, now, false, 60'000, true, false, interactive);
}

}  // namespace tavrel::tools::cattest
