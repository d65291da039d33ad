#include "engine-core/engine_core_module.h"

#include <cstdio>

#include "engine-core/py_str.h"

namespace tavrel::engine {

std::string TavrelEngineCore::snapshotID(std::string_view runID, int64_t seq) {
  if (seq < 0) {
    throw PyStrError(PyStrError::Kind::valueError, "snapshot sequence number must not be negative");
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(seq));
  std::string out(runID);
  out.push_back('-');
  out += digits;
  return out;
}

}  // namespace tavrel::engine
